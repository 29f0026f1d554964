#include "app/start_options.h"

#include "tovik_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Options {
    QCommandLineOption connect{u"connect"_s, u"Press the connect button once the window shows."_s};
    QCommandLineOption retrieve{u"retrieve"_s, u"Then press the retrieve button."_s};
    QCommandLineOption screenshot{u"screenshot"_s, u"Then save the main window as PNG, print FILE and quit."_s,
                                  u"FILE"_s};
    QCommandLineOption help{{u"h"_s, u"help"_s}, u"Show these options and quit."_s};
    QCommandLineOption version{{u"v"_s, u"version"_s}, u"Show the version and quit."_s};
};

// One parser for both readings, so that they know the same options.
void SetUp(QCommandLineParser& parser, const Options& options)
{
    // "-platform" and the toolkit's other one-dash options are words, not
    // bundles of letters that might hide an -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        u"Checks POP3 mailboxes and collects their mail, in Japanese windows.\n"
        u"The accounts are read from ~/.config/tovik/tovik.ini (or tovik.ini beside\n"
        u"the program). The options serve unattended runs; message boxes are then\n"
        u"answered with OK and their texts printed."_s);
    parser.addOptions({options.connect, options.retrieve, options.screenshot, options.help, options.version});
}

void Print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::optional<int> AnswerWithoutDisplay(int argc, const char* const* argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    const Options options;
    SetUp(parser, options);
    // Unknown options are left for the toolkit and the later, strict reading.
    (void)parser.parse(args);
    if (parser.isSet(options.help)) {
        // Without an application object the parser does not know the program's name.
        Print(parser.helpText().replace(u"<executable_name>"_s, u"tovik"_s));
        return 0;
    }
    if (parser.isSet(options.version)) {
        Print(u"tovik %1\n"_s.arg(QLatin1StringView(kTovikVersion)));
        return 0;
    }
    return std::nullopt;
}

TStartOptions ParseStartOptions(const QCoreApplication& app)
{
    QCommandLineParser parser;
    const Options options;
    SetUp(parser, options);
    parser.process(app);
    return {parser.isSet(options.connect), parser.isSet(options.retrieve), parser.value(options.screenshot)};
}
