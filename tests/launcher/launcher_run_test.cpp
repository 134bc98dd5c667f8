/*
 * Runs the launch sequence inside the test process, with a scripted application entry and a
 * scripted starter in place of a real restart. The fixture's launch() builds a null-terminated
 * argument vector, sets the entry's result and records restart requests; the tests then compare
 * these with what the entry received and which Qt messages appeared. Messages and entry data sit
 * at namespace scope because both callbacks are plain functions with no room for a fixture
 * pointer, so SetUp must reset them before each test. The final tests call the path lookup and the
 * detached start directly.
 */
#include "launcher/launcher_run.h"

#include <QtGlobal>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Message {
    QtMsgType type;
    QString text;
    bool hasContext;
};

std::vector<Message> messages;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The context is reduced to one flag here: a file, a line or a function name alone is enough
    // to set it.
    messages.push_back({type, text, context.file || context.line || context.function});
}

// What the scripted application entry returns and what it was given.
struct Application {
    int result = 0;
    int calls = 0;
    std::vector<std::string> arguments;
    bool nullAfterLast = false;
} application;

int scriptedEntry(int argc, char** const argv)
{
    ++application.calls;
    // Copies the texts, because the vector belongs to the caller and is gone when the test
    // inspects them. The range ends before argv[argc], so the null entry needs its own check.
    application.arguments.assign(argv, argv + argc);
    application.nullAfterLast = argv[argc] == nullptr;
    return application.result;
}

struct Restart {
    QByteArray program;
    QByteArrayList arguments;
};

class LaunchApplication : public ::testing::Test
{
protected:
    void SetUp() override
    {
        messages.clear();
        // Assigning a fresh object also zeroes the call count and the null flag, which launch()
        // itself does not reset.
        application = Application{};
        previousHandler = qInstallMessageHandler(recordMessage);
    }
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    // Takes the texts by value: argv points into these strings, which must stay writable and alive
    // until launchApplication returns.
    int launch(std::vector<std::string> argumentTexts, int result, bool restartStarts = true)
    {
        application.result = result;
        std::vector<char*> argv;
        for (std::string& text : argumentTexts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        // Counted from the texts and not from argv, whose size already includes the null entry.
        const int argc = static_cast<int>(argumentTexts.size());
        const auto starter = [this, restartStarts](const QByteArray& program, const QByteArrayList& arguments) {
            // Recorded before the scripted answer is returned, so a start that fails is counted
            // too.
            restarts.push_back({program, arguments});
            return restartStarts;
        };
        return tavrosa::launchApplication(argc, argv.data(), scriptedEntry, "/opt/plenvik/bin/launcher",
                                          tavrosa::argumentsAfterProgram(argc, argv.data()), starter);
    }

    static QString shutdownLine(int result)
    {
        return QStringLiteral(">>>>>>>>> Shutting down Plenvik 3D with result code <<<<<<<<< %1").arg(result);
    }

    std::vector<Restart> restarts;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(LaunchApplication, AnyResultButTheRestartRequestIsTheExitCodeAndStartsNothing)
{
    // The values around 1024 show that the request is compared as a whole number. A test of its
    // bit would also accept 1025 (1024 + 1) and -1024, which has that bit set in two's complement.
    // 256, INT_MIN and INT_MAX show that the code is not narrowed on the way.
    for (const int result : {0, 1, 42, -1, -1024, 255, 256, 1023, 1025, 2048, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(result);
        // SetUp runs once for the whole loop, so each round has to drop the previous round's
        // records itself.
        messages.clear();
        restarts.clear();
        EXPECT_EQ(launch({"launcher", "--scene", "a.xml"}, result), result);
        EXPECT_TRUE(restarts.empty());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type, QtInfoMsg);
        EXPECT_EQ(messages[0].text, shutdownLine(result));
        EXPECT_FALSE(messages[0].hasContext);
    }
}

TEST_F(LaunchApplication, ShutdownLineForResultZeroIsExact)
{
    launch({"launcher"}, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.toStdString(), ">>>>>>>>> Shutting down Plenvik 3D with result code <<<<<<<<< 0");
}

TEST_F(LaunchApplication, ApplicationGetsTheArgumentVectorAsGiven)
{
    launch({"launcher"}, 0);
    EXPECT_EQ(application.calls, 1);
    EXPECT_EQ(application.arguments, std::vector<std::string>{"launcher"});
    EXPECT_TRUE(application.nullAfterLast);

    // The literal is split before the final e because a hex escape would otherwise take that
    // letter as another digit. The last argument is not valid UTF-8, so a conversion through
    // Unicode text would change it.
    const std::vector<std::string> full = {"C:\\Plenvik\\launcher.exe", "two words", "", "Gr\xC3\xBC\xC3\x9F" "e", "\xFF\xFE"};
    launch(full, 0);
    EXPECT_EQ(application.arguments, full);
    EXPECT_TRUE(application.nullAfterLast);
}

TEST_F(LaunchApplication, RestartRequestStartsOneInstanceWithTheSameArguments)
{
    const std::vector<std::string> argv = {"./relative/launcher", "two words", "", "--flag=\"q\"", "\xFF"};
    EXPECT_EQ(launch(argv, tavrosa::kRestartRequest), 1024);
    ASSERT_EQ(restarts.size(), 1u);
    // The running executable, never argv[0], which may be relative to a folder left long ago.
    EXPECT_EQ(restarts[0].program, QByteArray("/opt/plenvik/bin/launcher"));
    const QByteArrayList expected = {"two words", "", "--flag=\"q\"", "\xFF"};
    EXPECT_EQ(restarts[0].arguments, expected);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, shutdownLine(1024));

    restarts.clear();
    launch({"launcher"}, tavrosa::kRestartRequest);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_TRUE(restarts[0].arguments.isEmpty());
}

TEST_F(LaunchApplication, FailedRestartIsReportedAndTheResultStays)
{
    // One recorded restart means no second try after the refusal. The warning has to come before
    // the shutdown line, which still carries 1024.
    EXPECT_EQ(launch({"launcher", "x"}, tavrosa::kRestartRequest, false), 1024);
    EXPECT_EQ(restarts.size(), 1u);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, QtWarningMsg);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("/opt/plenvik/bin/launcher"))) << messages[0].text.toStdString();
    EXPECT_EQ(messages[1].type, QtInfoMsg);
    EXPECT_EQ(messages[1].text, shutdownLine(1024));
}

// The application's loggers, the default one included, are dropped once it has returned.
TEST_F(LaunchApplication, ShutsTheLoggingRegistryDown)
{
    // Captures nothing, so it converts to the plain function pointer type that scriptedEntry also
    // has.
    const auto registeringEntry = [](int, char** const) {
        auto logger = std::make_shared<spdlog::logger>("plenvik", std::make_shared<spdlog::sinks::null_sink_mt>());
        spdlog::register_logger(logger);
        spdlog::set_default_logger(logger);
        return 3;
    };
    std::vector<char*> argv = {const_cast<char*>("launcher"), nullptr};
    EXPECT_EQ(tavrosa::launchApplication(1, argv.data(), registeringEntry, "/x", {},
                                         [](const QByteArray&, const QByteArrayList&) { return true; }),
              3);
    EXPECT_EQ(spdlog::get("plenvik"), nullptr);
    EXPECT_EQ(spdlog::default_logger_raw(), nullptr);
}

TEST(RunningExecutablePath, IsTheAbsolutePathOfThisProgramFromAnyFolder)
{
    const QByteArray here = tavrosa::runningExecutablePath();
    ASSERT_TRUE(here.startsWith('/')) << here.constData();
    EXPECT_TRUE(here.endsWith("/tests_launcher")) << here.constData();
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir("/"), 0);
    const QByteArray fromRoot = tavrosa::runningExecutablePath();
    // The folder is restored before the comparison, so a mismatch does not leave later tests
    // running in the root folder.
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(fromRoot, here);
}

TEST(StartDetachedProcess, ReportsAProgramThatCannotStart)
{
    EXPECT_FALSE(tavrosa::startDetachedProcess(QByteArray(), {}));
    // The path is well formed but names no program, so the failure to execute it has to reach the
    // caller as false.
    EXPECT_FALSE(tavrosa::startDetachedProcess("/nonexistent/tav/launcher", {"a"}));
}

}  // namespace
