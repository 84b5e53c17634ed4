// The run-time's habits: text-mode and binary streams, the list of open
// streams and their owners' slots, the error texts, the command
// interpreter (through the fake terminal) and the exit path.
#include "platform/runtime.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/conio.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_program.h"
#include "platform/fake/fake_terminal.h"
#include "platform/video.h"
#include "support/capture_fixture.h"
#include "support/page_text.h"
#include "support/program_state.h"

namespace {

using platform::Stream;

// A temporary directory made current for the test, with small file helpers.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        char pattern[] = "/tmp/quorven-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(directory_.c_str()), 0);
    }
    void TearDown() override {
        ResetProgramState();
        EXPECT_EQ(chdir(previous_), 0);
        std::system(("rm -rf '" + directory_ + "'").c_str());
    }

    static void WriteFile(const char* name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string ReadAll(Stream* stream) {
        std::string bytes;
        for (int byte = platform::StreamGetByte(stream); byte >= 0; byte = platform::StreamGetByte(stream)) {
            bytes.push_back(static_cast<char>(byte));
        }
        return bytes;
    }

    std::string directory_;
    char previous_[4096] = {};
};

TEST_F(RuntimeTest, ReadingTranslatesOnlyInTextMode) {
    const std::string bytes = std::string("one\r\ntwo\r\n\x1A") + "after\r\n";
    WriteFile("data", bytes);
    struct Case {
        const char* mode;
        std::string expected;
    };
    for (const Case& c : {Case{"rt", "one\ntwo\n"}, Case{"rb", bytes}}) {
        SCOPED_TRACE(c.mode);
        Stream* stream = nullptr;
        ASSERT_TRUE(platform::OpenStream(stream, "data", c.mode));
        EXPECT_EQ(ReadAll(stream), c.expected);
        EXPECT_EQ(platform::StreamGetByte(stream), -1);  // the end stays the end
        platform::CloseStream(stream);
        EXPECT_EQ(stream, nullptr);
    }
}

TEST_F(RuntimeTest, WritingTranslatesOnlyInTextMode) {
    Stream* text = nullptr;
    Stream* binary = nullptr;
    ASSERT_TRUE(platform::OpenStream(text, "text", "at"));
    ASSERT_TRUE(platform::OpenStream(binary, "binary", "ab"));
    platform::StreamPrintf(text, "%s %d\n", "line", 1);
    platform::StreamPutByte(text, '\n');
    platform::StreamPrintf(binary, "%s %d\n", "line", 1);
    platform::StreamPutByte(binary, '\n');
    platform::StreamPutByte(binary, 0x1A);
    platform::CloseAllStreams();
    EXPECT_EQ(ReadFile("text"), "line 1\r\n\r\n");
    EXPECT_EQ(ReadFile("binary"), "line 1\n\n\x1A");
}

TEST_F(RuntimeTest, AppendingKeepsTheOldContents) {
    WriteFile("log", "old\r\n");
    Stream* stream = nullptr;
    ASSERT_TRUE(platform::OpenStream(stream, "log", "at"));
    platform::StreamPrintf(stream, "new\n");
    platform::CloseStream(stream);
    EXPECT_EQ(ReadFile("log"), "old\r\nnew\r\n");
}

TEST_F(RuntimeTest, LongFormattedTextIsWrittenWhole) {
    const std::string line(1000, 'x');
    Stream* stream = nullptr;
    ASSERT_TRUE(platform::OpenStream(stream, "long", "ab"));
    platform::StreamPrintf(stream, "%s|%s", line.c_str(), line.c_str());
    platform::CloseStream(stream);
    EXPECT_EQ(ReadFile("long"), line + "|" + line);
}

TEST_F(RuntimeTest, GetLineReadsLikeFgetsOverTranslatedBytes) {
    WriteFile("lines", "first line\r\nsecond\r\nlast");
    Stream* stream = nullptr;
    ASSERT_TRUE(platform::OpenStream(stream, "lines", "rt"));
    char buffer[8];
    std::vector<std::string> pieces;
    while (platform::StreamGetLine(stream, buffer, sizeof buffer)) pieces.emplace_back(buffer);
    EXPECT_EQ(pieces, (std::vector<std::string>{"first l", "ine\n", "second\n", "last"}));
    EXPECT_STREQ(buffer, "");
    char tiny[1] = {'x'};
    EXPECT_FALSE(platform::StreamGetLine(stream, tiny, 1));
    EXPECT_EQ(tiny[0], '\0');
}

TEST_F(RuntimeTest, FailedOpenLeavesTheSlotEmptyWithTheReason) {
    Stream* stream = nullptr;
    errno = 0;
    EXPECT_FALSE(platform::OpenStream(stream, "missing", "rb"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(stream, nullptr);
    EXPECT_FALSE(platform::OpenStream(stream, "missing", "w"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(stream, nullptr);
}

TEST_F(RuntimeTest, CloseAllSetsEveryOwnerSlotToNone) {
    Stream* capture = nullptr;
    Stream* log = nullptr;
    Stream* closedFirst = nullptr;
    ASSERT_TRUE(platform::OpenStream(capture, "capture", "ab"));
    ASSERT_TRUE(platform::OpenStream(log, "log", "at"));
    ASSERT_TRUE(platform::OpenStream(closedFirst, "other", "ab"));
    platform::CloseStream(closedFirst);
    platform::StreamPutByte(capture, 'c');
    platform::CloseAllStreams();
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(log, nullptr);
    EXPECT_EQ(closedFirst, nullptr);
    EXPECT_EQ(ReadFile("capture"), "c");  // flushed on the way out
    platform::CloseAllStreams();         // nothing left to close
    platform::StreamPutByte(capture, 'x');  // a closed slot is a no-op, not a crash
    EXPECT_EQ(platform::StreamGetByte(capture), -1);
}

TEST_F(RuntimeTest, OpeningOverAnOpenSlotClosesTheOldStream) {
    Stream* slot = nullptr;
    ASSERT_TRUE(platform::OpenStream(slot, "first", "ab"));
    platform::StreamPutByte(slot, '1');
    ASSERT_TRUE(platform::OpenStream(slot, "second", "ab"));
    EXPECT_EQ(ReadFile("first"), "1");
    platform::CloseAllStreams();
    EXPECT_EQ(slot, nullptr);
}

TEST_F(RuntimeTest, SystemErrorTexts) {
    EXPECT_STREQ(platform::SystemErrorText(0), "Error 0");
    EXPECT_STREQ(platform::SystemErrorText(ENOENT), "No such file or directory");
}

TEST_F(RuntimeTest, ReportSystemErrorGoesToStandardError) {
    testing::internal::CaptureStderr();
    errno = ENOENT;
    platform::ReportSystemError("Error opening file");
    errno = 0;
    platform::ReportSystemError("Bad port");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error opening file: No such file or directory\nBad port: Error 0\n");
}

TEST_F(RuntimeTest, PrintGoesToTheRealStreamsWhileNotOnScreen) {
    testing::internal::CaptureStdout();
    platform::PrintOut("%s %02d\n", "banner", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "banner 07\n");
}

TEST_F(RuntimeTest, PrintOnScreenGoesOntoPageZeroAsDosTextMode) {
    fake_terminal::SetStreamsOnScreen(true);
    platform::BiosSelectPage(1);  // printed text goes to page 0 whichever page is shown
    platform::BiosSetCursor(0, 3, 4);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    platform::PrintOut("banner %d\n", 1);
    platform::PrintError("%s", "error\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(page_text::Cells(0, 4, 5, 12), "banner 1");
    EXPECT_EQ(page_text::Row(0, 5), "error");  // each LF is CR LF
    EXPECT_EQ(platform::Video.pages[0].cursorRow, 5);
    EXPECT_EQ(platform::Video.pages[0].cursorColumn, 0);
    EXPECT_TRUE(page_text::Blank(1, 1, 25));
}

// A fatal message never goes onto page 0, where page 1 would hide it and
// the end of the screen take it away: it is kept for below the last page,
// and a stream that is not the screen gets it as before.
TEST_F(RuntimeTest, FatalMessagesAreKeptForTheTerminalsEnd) {
    for (const bool onScreen : {false, true}) {
        SCOPED_TRACE(onScreen ? "streams on the screen" : "streams elsewhere");
        ResetProgramState();
        fake_terminal::SetStreamsOnScreen(onScreen);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        platform::PrintFatal(platform::StandardStream::kOutput, "%s\n", "no equations");
        platform::PrintFatal(platform::StandardStream::kError, "port %d\n", 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), onScreen ? "" : "no equations\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), onScreen ? "" : "port 2\n");
        EXPECT_TRUE(page_text::Blank(0, 1, 25));
        EXPECT_EQ(fake_terminal::TextWhenStopped(), "no equations\nport 2\n");
    }
}

TEST_F(RuntimeTest, PrintOnScreenScrollsTheWholePageAtTheBottom) {
    fake_terminal::SetStreamsOnScreen(true);
    for (int line = 1; line <= 30; ++line) platform::PrintOut("line %d\n", line);
    EXPECT_EQ(page_text::Row(0, 1), "line 7");
    EXPECT_EQ(page_text::Row(0, 24), "line 30");
    EXPECT_EQ(page_text::Row(0, 25), "");
    EXPECT_EQ(platform::Video.pages[0].cursorRow, 24);
}

TEST_F(RuntimeTest, CommandInterpreterRunsTheShellOrShDashC) {
    setenv("SHELL", "/usr/bin/some-shell", 1);
    fake_program::SetStatus(3);
    EXPECT_EQ(platform::RunCommandInterpreter("command"), 3);
    EXPECT_EQ(fake_program::LastArguments(), (std::vector<std::string>{"/usr/bin/some-shell"}));
    unsetenv("SHELL");
    EXPECT_EQ(platform::RunCommandInterpreter("command"), 3);
    EXPECT_EQ(fake_program::LastArguments(), (std::vector<std::string>{"/bin/sh"}));
    EXPECT_EQ(platform::RunCommandInterpreter("dir > list"), 3);
    EXPECT_EQ(fake_program::LastArguments(),
              (std::vector<std::string>{"/bin/sh", "-c", "dir > list"}));
    EXPECT_EQ(fake_terminal::ShellRuns(), 3);
}

std::vector<int> HookOrder;
void FirstHook() {
    HookOrder.push_back(1);
    std::fprintf(stderr, "first hook\n");
}
void SecondHook() { HookOrder.push_back(2); }
void ExitingHook() {
    HookOrder.push_back(3);
    platform::ExitProgram(5);  // a hook that ends the program itself
}

void ExitWithHooks() {
    platform::AddExitHook(FirstHook);
    platform::AddExitHook(SecondHook);
    platform::AddExitHook(ExitingHook);
    static Stream* stream = nullptr;
    if (!platform::OpenStream(stream, "closed-at-exit", "at")) std::abort();
    platform::StreamPrintf(stream, "kept\n");
    std::atexit([] {
        // Runs inside exit(): every hook ran once, newest first, and the
        // stream was closed (its slot is none and its text reached the file).
        const bool fine = HookOrder == std::vector<int>{3, 2, 1} && stream == nullptr;
        std::fprintf(stderr, fine ? "hooks fine\n" : "hooks wrong\n");
    });
    platform::ExitProgram(9);
}

TEST_F(RuntimeTest, ExitRunsEveryHookOnceNewestFirstAndClosesStreams) {
    EXPECT_EXIT(ExitWithHooks(), testing::ExitedWithCode(5), "^first hook\nhooks fine\n$");
    // The child ran in this directory: its stream reached the file.
    EXPECT_EQ(ReadFile("closed-at-exit"), "kept\r\n");
}

// The service points of the waits: the wait loops' own, the key test and
// the key read.
enum class ServicePoint { kServiceWait, kKeyTest, kKeyRead };

void TerminateAndWait(int signalNumber, ServicePoint point) {
    platform::InstallTerminationHandlers();
    fake_clock::Set(1000);
    std::raise(signalNumber);
    std::fprintf(stderr, "signal noted\n");
    platform::CalendarSeconds();  // a clock read only reads
    std::fprintf(stderr, "clock read\n");
    fake_terminal::QueueKeys("k");
    switch (point) {
        case ServicePoint::kServiceWait: platform::ServiceWait(); break;
        case ServicePoint::kKeyTest: platform::KbHit(); break;
        case ServicePoint::kKeyRead: platform::GetCh(); break;
    }
    std::fprintf(stderr, "still running\n");
    std::_Exit(0);
}

TEST_F(RuntimeTest, TerminationSignalEndsTheProgramAtTheNextServicePointNotAtAClockRead) {
    for (const ServicePoint point : {ServicePoint::kServiceWait, ServicePoint::kKeyTest, ServicePoint::kKeyRead}) {
        SCOPED_TRACE(static_cast<int>(point));
        EXPECT_EXIT(TerminateAndWait(SIGTERM, point), testing::ExitedWithCode(128 + SIGTERM),
                    "signal noted\nclock read\n$");
        EXPECT_EXIT(TerminateAndWait(SIGHUP, point), testing::ExitedWithCode(128 + SIGHUP),
                    "signal noted\nclock read\n$");
    }
}

// A file size limit makes a write fail instead of ending the program.
void WritePastTheFileSizeLimit() {
    platform::InstallTerminationHandlers();
    struct rlimit limit {};
    limit.rlim_cur = 16;
    limit.rlim_max = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &limit);
    platform::Stream* stream = nullptr;
    if (!platform::OpenStream(stream, "limited.bin", "ab")) std::_Exit(3);
    for (int i = 0; i < 100000; ++i) platform::StreamPutByte(stream, 'x');
    platform::CloseStream(stream);
    std::fprintf(stderr, "still running\n");
    std::_Exit(0);
}

TEST_F(RuntimeTest, WritePastTheFileSizeLimitIsOnlyAFailedWrite) {
    capture_fixture::ScratchDirectory scratch;
    EXPECT_EXIT(WritePastTheFileSizeLimit(), testing::ExitedWithCode(0), "still running\n$");
    EXPECT_EQ(capture_fixture::ReadFileBytes("limited.bin").size(), 16u);
}

TEST_F(RuntimeTest, ResetForgetsHooksAndAPendingSignal) {
    platform::AddExitHook(FirstHook);
    platform::InstallTerminationHandlers();
    std::raise(SIGTERM);
    platform::ResetRuntime();
    platform::HonourTermination();  // would exit if the signal were still pending
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    EXPECT_EXIT(platform::ExitProgram(0), testing::ExitedWithCode(0), "^$");
}

}  // namespace
