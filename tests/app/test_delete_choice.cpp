// The 既読メッセージを削除 box per account: shown as the account's "delete"
// key says (ticked without one) after start, each choice of account and each
// reading of the settings; each click by the user written back to the
// settings file, which keeps everything else as it was.

#include "gui_test_env.h"

#include "platform/sjis.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace {

class DeleteChoiceTest : public WindowTest {
protected:
    std::string IniPath() const { return dir.filePath(u"tovik.ini"_s).toStdString(); }

    std::string FileBytes() const
    {
        std::ifstream file(IniPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    QCheckBox& Box() const { return Find<QCheckBox>("messageDelChkBx"); }

    void SaveWindowPicture(const QString& name) const
    {
        QDir().mkpath(QStringLiteral(TOVIK_ARTEFACT_DIR));
        halvorn->grab().save(QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(name));
    }
};

std::vector<Account> TwoAccounts()
{
    return {{"会社", "127.0.0.1", "joe", "secret", 110, "; keep me\r\n"}, {"home"}};
}

std::string Inserted(std::string text, const std::string& after, const std::string& line)
{
    const auto at = text.find(after);
    EXPECT_NE(at, std::string::npos) << after;
    return text.insert(at + after.size(), line);
}

}  // namespace

TEST_F(DeleteChoiceTest, ClicksAreRememberedPerAccountAndNothingElseChanges)
{
    const std::string original = IniText(TwoAccounts());
    Start(original);
    EXPECT_TRUE(Box().isChecked()) << "without the key the box is ticked, as it always was";

    MouseClick(Box());
    EXPECT_FALSE(Box().isChecked());
    // After the section's last key, in Shift-JIS as the file was.
    EXPECT_EQ(FileBytes(), Inserted(original, "port=110\r\n", "delete=no\r\n"));

    ChooseAccount(1);
    EXPECT_TRUE(Box().isChecked()) << "the other account has no key";
    ChooseAccount(0);
    EXPECT_FALSE(Box().isChecked());
    SaveWindowPicture(u"delete_choice_unticked.png"_s);

    MouseClick(Box());
    EXPECT_EQ(FileBytes(), Inserted(original, "port=110\r\n", "delete=yes\r\n"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DeleteChoiceTest, TheKeyDecidesTheBoxAtStartAndOnEachChoice)
{
    Start({{"a", "127.0.0.1", "joe", "secret", 110, "delete=no\r\n"},
           {"b", "127.0.0.1", "joe", "secret", 110, "Delete = YES\r\n"},
           {"c", "127.0.0.1", "joe", "secret", 110, "delete=maybe\r\n"}});
    EXPECT_FALSE(Box().isChecked());
    ChooseAccount(1);
    EXPECT_TRUE(Box().isChecked());
    ChooseAccount(0);
    EXPECT_FALSE(Box().isChecked());
    ChooseAccount(2);
    EXPECT_TRUE(Box().isChecked()) << "a value that is neither yes nor no leaves the default";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DeleteChoiceTest, ChoiceMadeInTheWindowHoldsAtTheNextStart)
{
    Start(TwoAccounts());
    ChooseAccount(1);
    MouseClick(Box());
    halvorn.reset();

    halvorn = std::make_unique<THalvorn>(IniPath());
    EXPECT_TRUE(Box().isChecked()) << "the first account still has no key";
    ChooseAccount(1);
    EXPECT_FALSE(Box().isChecked());
}

TEST_F(DeleteChoiceTest, FileThatCannotBeWrittenIsReportedOnce)
{
    Start(TwoAccounts());
    // The file is gone behind the window's back, and a link to nowhere is
    // in its place: neither read nor written.
    std::filesystem::remove(IniPath());
    std::filesystem::create_symlink(dir.filePath(u"no/such/dir/tovik.ini"_s).toStdString(), IniPath());

    MouseClick(Box());
    MouseClick(Box());
    ASSERT_EQ(boxes.Boxes().size(), 1U);
    EXPECT_TRUE(boxes.Boxes().front().text.startsWith(u"「既読メッセージを削除」の設定を設定ファイルに保存できませんでした。"_s))
        << boxes.Boxes().front().text.toStdString();
    EXPECT_TRUE(Box().isChecked()) << "the box still does what the user says";
    ChooseAccount(1);
    ChooseAccount(0);
    EXPECT_TRUE(Box().isChecked());
}

TEST_F(DeleteChoiceTest, LinesThatDoNotDecodeAreNamedInOneWarning)
{
    // Edited in two editors: Shift-JIS, then one account added in UTF-8.
    std::string ini = IniText({{"会社"}});
    ini += "\r\n[" + std::string("\xE8\x87\xAA\xE5\xAE\x85") + "]\r\nhost_pop=127.0.0.1\r\n";  // 自宅 in UTF-8
    boxes.SetProbe([](const SeenBox&) {
        if (QWidget* box = QApplication::activeModalWidget()) {
            QDir().mkpath(QStringLiteral(TOVIK_ARTEFACT_DIR));
            box->grab().save(QDir(QStringLiteral(TOVIK_ARTEFACT_DIR)).filePath(u"settings_text_warning.png"_s));
        }
    });
    Start(ini);
    ASSERT_EQ(boxes.Boxes().size(), 1U);
    const QString text = boxes.Boxes().front().text;
    EXPECT_EQ(boxes.Boxes().front().title, u"警告"_s);
    EXPECT_TRUE(text.contains(QString::fromStdString(IniPath())));
    EXPECT_TRUE(text.contains(u"11 行目: UTF-8 で書かれた行が Shift-JIS のファイルに混ざっています"_s)) << text.toStdString();
}

TEST_F(DeleteChoiceTest, TheBoxFollowsTheChosenAccountAfterEveryReload)
{
    const auto rewrite = [this](const std::vector<Account>& accounts) {
        std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << IniText(accounts);
        halvorn->ReloadAccounts();
    };
    Start({{"a", "127.0.0.1", "joe", "secret", 110, "delete=yes\r\n"},
           {"b", "127.0.0.1", "joe", "secret", 110, "delete=no\r\n"}});
    const auto& combo = Find<QComboBox>("hostCmbBx");
    ChooseAccount(1);
    ASSERT_FALSE(Box().isChecked());

    // Another program changed the file: b now deletes, and comes first.
    rewrite({{"b", "127.0.0.1", "joe", "secret", 110, "delete=yes\r\n"}, {"a"}});
    EXPECT_EQ(combo.currentText(), u"b"_s) << "the chosen account stays chosen where it moved";
    EXPECT_TRUE(Box().isChecked());

    // b is gone: the first account is chosen, and the box is its own.
    rewrite({{"a", "127.0.0.1", "joe", "secret", 110, "delete=no\r\n"}});
    EXPECT_EQ(combo.currentText(), u"a"_s);
    EXPECT_TRUE(Box().isEnabled());
    EXPECT_FALSE(Box().isChecked());

    // No account at all: the box speaks for none.
    rewrite({});
    EXPECT_EQ(combo.count(), 0);
    EXPECT_FALSE(Box().isEnabled());
    EXPECT_TRUE(boxes.Boxes().empty());
}
