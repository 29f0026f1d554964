/*
 * Prepares and inspects mailboxes on a Dovecot whose settings come from the "env" file in the
 * directory named by TOVIK_DOVECOT_STATE. That file is parsed once per process and cached.
 * Accessors that need the server throw through RequireEnv when it is not configured;
 * DovecotConfigured and OAuth2ServerUrl report that case without throwing. Mailboxes are built as
 * Maildirs whose file names sort in delivery order, and every file and directory created is handed
 * to the owner of the mail root. Readers of the mailbox and of the log poll and retry, because
 * Dovecot moves files and writes its log while a session ends.
 */
#include "support/dovecot_mailbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <chrono>

namespace fs = std::filesystem;

namespace {

// ok is false until both the port and the mail root were read; reason then says why, and the other
// fields may be empty or zero.
struct DovecotEnv {
    bool ok = false;
    std::string reason;
    int port = 0;
    std::string mailRoot;
    int pop3sPort = 0;
    std::string caFile;
    std::string oauth2Url;
    std::string oauth2Ca;
    std::string oauth2State;
    std::string lockedHost;
};

DovecotEnv ReadEnv() {
    DovecotEnv env;
    const char* state = std::getenv("TOVIK_DOVECOT_STATE");
    if (state == nullptr || *state == '\0') {
        env.reason = "TOVIK_DOVECOT_STATE is not set (run the test through ctest)";
        return env;
    }
    const std::string path = std::string(state) + "/env";
    std::ifstream in(path);
    if (!in) {
        env.reason = path + " is missing: scripts/dovecot.sh did not start the server";
        return env;
    }
    std::string line;
    // Lines without '=' are skipped, and a key given twice keeps its last value.
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "TOVIK_DOVECOT_PORT") env.port = std::atoi(value.c_str());
        if (key == "TOVIK_DOVECOT_MAILROOT") env.mailRoot = value;
        if (key == "TOVIK_DOVECOT_POP3S_PORT") env.pop3sPort = std::atoi(value.c_str());
        if (key == "TOVIK_DOVECOT_CA") env.caFile = value;
        if (key == "TOVIK_OAUTH2_URL") env.oauth2Url = value;
        if (key == "TOVIK_OAUTH2_CA") env.oauth2Ca = value;
        if (key == "TOVIK_OAUTH2_STATE") env.oauth2State = value;
        if (key == "TOVIK_DOVECOT_LOCKED_HOST") env.lockedHost = value;
    }
    // atoi gives 0 for text that is not a number, so a malformed port fails here too. The TLS,
    // OAuth2 and locked-host keys are optional and stay empty when absent.
    if (env.port <= 0 || env.mailRoot.empty()) {
        env.reason = path + " lacks the port or the mail root";
        return env;
    }
    env.ok = true;
    return env;
}

const DovecotEnv& Env() {
    // A function-local static is initialised once, and safely under threads, so edits to the env
    // file after the first call are not seen.
    static const DovecotEnv env = ReadEnv();
    return env;
}

const DovecotEnv& RequireEnv() {
    if (!Env().ok) throw std::runtime_error("Dovecot is not configured: " + Env().reason);
    return Env();
}

// Dovecot reads the mail as the owner of the mail root, never as root.
void GiveToMailOwner(const fs::path& path) {
    struct stat root {};
    if (::stat(RequireEnv().mailRoot.c_str(), &root) != 0) throw std::runtime_error("cannot stat the mail root");
    // lchown changes the entry itself without following a symlink. EPERM is tolerated, so a run
    // that may not change owners goes on with the files as they are.
    if (::lchown(path.c_str(), root.st_uid, root.st_gid) != 0 && errno != EPERM)
        throw std::runtime_error("chown " + path.string() + ": " + std::strerror(errno));
}

void MakeOwnedDirectory(const fs::path& path) {
    fs::create_directory(path);
    GiveToMailOwner(path);
}

// Maildir file names whose leading time stamps rise with the index: Dovecot
// sorts new mail by them, so POP3 numbers follow the given order.
std::string MaildirName(std::size_t index) {
    // With index 3 and pid 4242 the name is "1000000003.M3P4242.tovik". The leading number stays
    // ten digits while index is below nine billion, so comparing names as strings orders them by
    // index.
    return std::to_string(1000000000 + index) + ".M" + std::to_string(index) + "P" + std::to_string(::getpid()) + ".tovik";
}

}  // namespace

bool DovecotConfigured() { return Env().ok; }

std::string DovecotNotConfiguredReason() { return Env().reason; }

bool RunningUnderCi() {
    const char* ci = std::getenv("CI");
    // Only the exact value "true" counts; "1" or "TRUE" does not.
    return ci != nullptr && std::string(ci) == "true";
}

int DovecotPort() { return RequireEnv().port; }

std::string DovecotMailRoot() { return RequireEnv().mailRoot; }

int DovecotPop3sPort() { return RequireEnv().pop3sPort; }

std::string DovecotCaFile() { return RequireEnv().caFile; }
std::string DovecotLockedHost() { return RequireEnv().lockedHost; }
// Unlike its neighbours this does not throw: it gives "" when no server is configured.
std::string OAuth2ServerUrl() { return Env().ok ? Env().oauth2Url : std::string(); }
std::string OAuth2ServerCaFile() { return RequireEnv().oauth2Ca; }
std::string OAuth2ServerStateDir() { return RequireEnv().oauth2State; }

std::string NewMailbox(const std::vector<std::string>& messages) {
    const fs::path root = RequireEnv().mailRoot;
    // Tests run in parallel processes: mkdir decides which name is free.
    static std::atomic<unsigned> counter{0};
    std::string user;
    fs::path home;
    for (;;) {
        user = "t" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
        home = root / user;
        // Mode 0700 plus the change of owner below leave the home readable by the mail owner.
        if (::mkdir(home.c_str(), 0700) == 0) break;
        // Any failure other than a taken name is fatal, so the loop does not spin on a root it
        // cannot write.
        if (errno != EEXIST) throw std::runtime_error("mkdir " + home.string() + ": " + std::strerror(errno));
    }
    GiveToMailOwner(home);
    const fs::path maildir = home / "Maildir";
    MakeOwnedDirectory(maildir);
    for (const char* sub : {"cur", "new", "tmp"}) MakeOwnedDirectory(maildir / sub);
    // Files go straight into new/ with names built from their index, so message i sorts before
    // message i + 1 and becomes POP3 message i + 1.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const fs::path file = maildir / "new" / MaildirName(i);
        std::ofstream out(file, std::ios::binary);
        out << messages[i];
        out.close();
        // The stream is checked after close, so a failed flush of the last bytes is caught as
        // well.
        if (!out) throw std::runtime_error("cannot write " + file.string());
        GiveToMailOwner(file);
    }
    return user;
}

namespace {

// Stored message files of user, in POP3 order.
std::vector<fs::path> MailboxFiles(const std::string& user) {
    const fs::path maildir = fs::path(RequireEnv().mailRoot) / user / "Maildir";
    std::vector<fs::path> files;
    for (const char* sub : {"new", "cur"}) {
        std::error_code error;
        // A missing new/ or cur/ is read as empty through the error_code overload, and only
        // regular files count.
        for (const auto& entry : fs::directory_iterator(maildir / sub, error))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Delivery order: the names' leading numbers (Dovecot appends flags to
    // names in cur, which does not change their order).
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

}  // namespace

std::vector<std::string> MailboxMessages(const std::string& user) {
    // A session that kept everything ends without waiting for QUIT's reply,
    // so Dovecot may still be moving files from new/ to cur/: a file gone
    // between the listing and its reading means the listing is looked at again.
    for (int attempt = 0;; ++attempt) {
        // The listing is taken again on each attempt, so a file renamed into cur/ is found under
        // its new name.
        const std::vector<fs::path> files = MailboxFiles(user);
        std::vector<std::string> contents;
        contents.reserve(files.size());
        bool whole = true;
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                whole = false;
                break;
            }
            contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // After 201 listings, about two seconds of waiting, the last partial contents are returned
        // rather than looping forever.
        if (whole || attempt == 200) return contents;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void DeliverMessages(const std::string& user, const std::vector<std::string>& messages) {
    const fs::path maildir = fs::path(RequireEnv().mailRoot) / user / "Maildir";
    // Later deliveries sort after the first ones (indices below 1000).
    static std::atomic<std::size_t> next{1000};
    for (const std::string& message : messages) {
        const std::string name = MaildirName(next++);
        const fs::path temp = maildir / "tmp" / name;
        {
            std::ofstream out(temp, std::ios::binary);
            out << message;
            out.close();
            if (!out) throw std::runtime_error("cannot write " + temp.string());
        }
        GiveToMailOwner(temp);
        // The message is completed in tmp/ and only then renamed into new/; a rename within one
        // file system is atomic, so Dovecot never sees a half-written file.
        fs::rename(temp, maildir / "new" / name);  // as a delivery agent does
    }
}

void RemoveMailboxMessage(const std::string& user, std::size_t index) {
    // index counts in the sorted order of new/ and cur/ together, the same order MailboxMessages
    // returns.
    const std::vector<fs::path> files = MailboxFiles(user);
    if (index >= files.size()) throw std::runtime_error("no message " + std::to_string(index) + " for " + user);
    fs::remove(files[index]);
}

std::string DovecotLogPath() {
    RequireEnv();
    // RequireEnv has just confirmed that the cached read found this variable set, so getenv is not
    // expected to return null here.
    return std::string(std::getenv("TOVIK_DOVECOT_STATE")) + "/dovecot.log";
}

std::vector<std::string> DovecotLogoutLines(const std::string& user, std::size_t expected) {
    std::vector<std::string> lines;
    // Up to 50 reads, 100 ms apart. The whole log is scanned again on each try, and whatever
    // matched is returned even if fewer than expected lines were found.
    for (int tries = 0; tries < 50; ++tries) {
        lines.clear();
        std::ifstream in(DovecotLogPath());
        std::string line;
        while (std::getline(in, line))
            if (line.find("pop3(" + user + ")") != std::string::npos && line.find("Logged out") != std::string::npos)
                lines.push_back(line);
        if (lines.size() >= expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return lines;
}

void GiveMaildirToMailOwner(const std::string& maildir) {
    GiveToMailOwner(maildir);
    // The root is handed over first, then every entry beneath it, at any depth.
    for (const auto& entry : fs::recursive_directory_iterator(maildir)) GiveToMailOwner(entry.path());
}
