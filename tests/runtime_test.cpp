// SPDX-License-Identifier: GPL-3.0-or-later
// The run-time's habits: text-mode and binary streams, the list of open
// streams and their owners' slots, the error texts, the command
// interpreter (through the fake terminal) and the exit path.
#include "platform/runtime.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Nothing but a regular file is a file to the program: opening a FIFO waits
// for its writer, and a device never ends. Neither is opened at all.
TEST_F(RuntimeTest, OnlyRegularFilesOpen) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    ASSERT_EQ(mkdir("directory", 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero-link"), 0);
    WriteFile("regular", "bytes");
    ASSERT_EQ(symlink("regular", "regular-link"), 0);
    struct Case {
        const char* name;
        int error;  // 0: it opens
    };
    const Case cases[] = {
        {"fifo", ENOTSUP},      {"/dev/zero", ENOTSUP}, {"/dev/null", ENOTSUP}, {"zero-link", ENOTSUP},
        {"directory", EISDIR},  {"regular", 0},         {"regular-link", 0},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"rb", "rt", "ab", "at"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            Stream* stream = nullptr;
            errno = 0;
            EXPECT_EQ(platform::OpenStream(stream, c.name, mode), c.error == 0);
            if (c.error != 0) {
                EXPECT_EQ(errno, c.error);
                EXPECT_EQ(stream, nullptr);
            }
            platform::CloseStream(stream);
        }
    }
    EXPECT_EQ(ReadFile("regular"), "bytes");  // appending opened it and wrote nothing
    // A regular file is read as it always was, once its open no longer
    // waits for anything.
    Stream* stream = nullptr;
    ASSERT_TRUE(platform::OpenStream(stream, "regular", "rb"));
    EXPECT_EQ(ReadAll(stream), "bytes");
    platform::CloseStream(stream);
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

TEST_F(RuntimeTest, RecordIsOnTheDiskAtOnceInItsMode) {
    Stream* text = nullptr;
    Stream* binary = nullptr;
    ASSERT_TRUE(platform::OpenStream(text, "text", "at"));
    ASSERT_TRUE(platform::OpenStream(binary, "binary", "ab"));
    EXPECT_TRUE(platform::StreamPrintRecord(text, "%s %d\n\n", "line", 1));
    EXPECT_TRUE(platform::StreamPrintRecord(binary, "%s %d\n", "line", 2));
    EXPECT_EQ(ReadFile("text"), "line 1\r\n\r\n");
    EXPECT_EQ(ReadFile("binary"), "line 2\n");
    Stream* input = nullptr;
    ASSERT_TRUE(platform::OpenStream(input, "text", "rt"));
    EXPECT_FALSE(platform::StreamPrintRecord(input, "no"));
    EXPECT_FALSE(platform::StreamPrintRecord(nullptr, "no"));
    platform::CloseAllStreams();  // the slots are this test's own
}

// Under a file size limit of 20 bytes: the first record fits, the second
// would cross the limit and is taken back whole, the third fits again.
void WriteRecordsPastTheLimit() {
    platform::InstallTerminationHandlers();
    struct rlimit limit {};
    limit.rlim_cur = 20;
    limit.rlim_max = RLIM_INFINITY;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    Stream* log = nullptr;
    if (!platform::OpenStream(log, "log", "at")) std::_Exit(3);
    const bool first = platform::StreamPrintRecord(log, "0123456789\n");
    errno = 0;
    const bool second = platform::StreamPrintRecord(log, "abcdefghij\n");
    const int error = errno;
    const bool third = platform::StreamPrintRecord(log, "xyz\n");
    std::fprintf(stderr, "%d %d %d %s\n", first, second, third, error == EFBIG ? "EFBIG" : "other");
    std::_Exit(0);
}

TEST_F(RuntimeTest, RecordThatDoesNotGoWholeIsTakenBack) {
    EXPECT_EXIT(WriteRecordsPastTheLimit(), testing::ExitedWithCode(0), "^1 0 1 EFBIG\n$");
    EXPECT_EQ(ReadFile("log"), "0123456789\r\nxyz\r\n");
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

bool HasEntry(const std::vector<std::string>& environment, const std::string& entry) {
    return std::find(environment.begin(), environment.end(), entry) != environment.end();
}

bool HasName(const std::vector<std::string>& environment, const std::string& name) {
    return std::any_of(environment.begin(), environment.end(),
                       [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
}

// The program may choose its own TZ for its conversions; the shell is the
// operator's and gets the operator's TZ, or none.
TEST_F(RuntimeTest, CommandInterpreterGetsTheOperatorsTimeZone) {
    const char* saved = std::getenv("TZ");
    const std::string restore = saved != nullptr ? saved : "";
    setenv("QUORVEN_MARK", "kept", 1);
    struct Case {
        const char* operatorZone;  // nullptr: none
        const char* programZone;   // nullptr: the program sets none
        const char* shellEntry;    // nullptr: no TZ at all
    };
    const Case cases[] = {
        {nullptr, "EST5EDT", nullptr},
        {"Nowhere/Atlantis", "EST5EDT", "TZ=Nowhere/Atlantis"},
        {"UTC0", nullptr, "TZ=UTC0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operatorZone != nullptr ? c.operatorZone : "(none)");
        ResetProgramState();
        if (c.operatorZone != nullptr) {
            setenv("TZ", c.operatorZone, 1);
        } else {
            unsetenv("TZ");
        }
        if (c.programZone != nullptr) {
            platform::SetProgramTimeZone(c.programZone);
            EXPECT_STREQ(std::getenv("TZ"), c.programZone);
        }
        platform::RunCommandInterpreter("command");
        const std::vector<std::string>& environment = fake_program::LastEnvironment();
        EXPECT_TRUE(HasEntry(environment, "QUORVEN_MARK=kept"));
        if (c.shellEntry != nullptr) {
            EXPECT_TRUE(HasEntry(environment, c.shellEntry));
            EXPECT_EQ(std::count_if(environment.begin(), environment.end(),
                                    [](const std::string& e) { return e.rfind("TZ=", 0) == 0; }),
                      1);
        } else {
            EXPECT_FALSE(HasName(environment, "TZ"));
        }
        if (c.programZone != nullptr) {
            EXPECT_STREQ(std::getenv("TZ"), c.programZone);  // the program's own stays
        }
        // A reset gives the test process its zone back.
        platform::ResetRuntime();
        EXPECT_STREQ(std::getenv("TZ"), c.operatorZone);
    }
    unsetenv("QUORVEN_MARK");
    if (saved != nullptr) {
        setenv("TZ", restore.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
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
    static Stream* log = nullptr;
    if (!platform::OpenStream(log, "log", "at")) std::_Exit(3);
    platform::StreamPrintf(log, "kept\n");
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

// Every signal that would end the program ends it through the exit path:
// the stream it had open reaches the disk. SIGPIPE, SIGXFSZ and SIGQUIT come
// here from another process (raise counts as one), not from the program's
// own write or from the keyboard.
TEST_F(RuntimeTest, EveryEndingSignalTakesTheExitPath) {
    const int signals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,  SIGPIPE, SIGXFSZ,
                           SIGPROF, SIGVTALRM, SIGIO, SIGPWR,  SIGXCPU, SIGRTMIN, SIGRTMAX};
    for (const int signalNumber : signals) {
        SCOPED_TRACE(strsignal(signalNumber));
        std::remove("log");
        EXPECT_EXIT(TerminateAndWait(signalNumber, ServicePoint::kServiceWait),
                    testing::ExitedWithCode(128 + signalNumber), "signal noted\nclock read\n$");
        EXPECT_EQ(ReadFile("log"), "kept\r\n");
    }
}

// A write to a pipe nobody reads any more, and the quit key of the keyboard
// (the kernel's own SIGQUIT, as the terminal raises it on Ctrl-\), end
// nothing.
void SignalsThatEndNothing() {
    platform::InstallTerminationHandlers();
    int ends[2];
    if (pipe(ends) != 0) std::_Exit(3);
    close(ends[0]);
    errno = 0;
    const bool failed = write(ends[1], "x", 1) < 0 && errno == EPIPE;
    siginfo_t key {};
    key.si_signo = SIGQUIT;
    key.si_code = SI_KERNEL;
    if (syscall(SYS_rt_sigqueueinfo, getpid(), SIGQUIT, &key) != 0) std::_Exit(3);
    platform::ServiceWait();
    std::fprintf(stderr, failed ? "failed write, still running\n" : "write did not fail\n");
    std::_Exit(0);
}

TEST_F(RuntimeTest, ClosedPipeAndQuitKeyEndNothing) {
    EXPECT_EXIT(SignalsThatEndNothing(), testing::ExitedWithCode(0), "^failed write, still running\n$");
}

// A long file is a long read, not a wait, yet a termination must not wait
// for its end: every refill of the stream's buffer honours it.
void ReadALongFileWhileTerminating() {
    platform::InstallTerminationHandlers();
    Stream* input = nullptr;
    if (!platform::OpenStream(input, "long", "rb")) std::_Exit(3);
    std::raise(SIGTERM);
    size_t count = 0;
    while (platform::StreamGetByte(input) >= 0) ++count;
    std::fprintf(stderr, "read %zu bytes to the end\n", count);
    std::_Exit(0);
}

TEST_F(RuntimeTest, LongReadHonoursATerminationAtItsNextRefill) {
    WriteFile("long", std::string(256 * 1024, 'x'));
    EXPECT_EXIT(ReadALongFileWhileTerminating(), testing::ExitedWithCode(128 + SIGTERM), "^$");
}

// A service's ending signals are its normal stop: a wait ends it with the
// status it chose, SIGINT among them; a SIGHUP waits for the service's own
// loop, and gives way to a signal that ends it.
void ServeSignals() {
    platform::InstallTerminationHandlers();
    platform::EndSignalsAsService(0);
    std::raise(SIGHUP);
    platform::ServiceWait();
    if (platform::TakeTerminationSignal() != SIGHUP) std::_Exit(3);
    std::raise(SIGHUP);
    std::raise(SIGTERM);
    if (platform::TakeTerminationSignal() != SIGTERM) std::_Exit(4);
    if (platform::TakeTerminationSignal() != 0) std::_Exit(5);
    std::fprintf(stderr, "reloaded\n");
    std::raise(SIGINT);
    platform::ServiceWait();
    std::_Exit(6);
}

TEST_F(RuntimeTest, AServiceStopsOnItsSignalsWithItsOwnStatus) {
    EXPECT_EXIT(ServeSignals(), testing::ExitedWithCode(0), "^reloaded\n$");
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
    platform::ServiceWait();
    std::fprintf(stderr, "still running\n");
    std::_Exit(0);
}

TEST_F(RuntimeTest, WritePastTheFileSizeLimitIsOnlyAFailedWrite) {
    capture_fixture::ScratchDirectory scratch;
    EXPECT_EXIT(WritePastTheFileSizeLimit(), testing::ExitedWithCode(0), "still running\n$");
    EXPECT_EQ(capture_fixture::ReadFileBytes("limited.bin").size(), 16u);
}

constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

// The signal as another process sends it: kill (SI_USER) or sigqueue
// (SI_QUEUE), from the parent's process id.
void SendFromOutside(int signalNumber, int code) {
    siginfo_t info{};
    info.si_signo = signalNumber;
    info.si_code = code;
    info.si_pid = getppid();
    info.si_uid = getuid();
    if (syscall(SYS_rt_sigqueueinfo, getpid(), signalNumber, &info) != 0) std::_Exit(3);
}

void FaultSignalFromOutside(int signalNumber, int code) {
    platform::InstallTerminationHandlers();
    static Stream* log = nullptr;
    if (!platform::OpenStream(log, "log", "at")) std::_Exit(3);
    platform::StreamPrintf(log, "kept\n");
    SendFromOutside(signalNumber, code);
    std::fprintf(stderr, "signal noted\n");
    platform::ServiceWait();
    std::fprintf(stderr, "still running\n");
    std::_Exit(0);
}

TEST_F(RuntimeTest, FaultSignalsSentByAnotherProcessTakeTheExitPath) {
    for (const int signalNumber : kFaultSignals) {
        for (const int code : {SI_USER, SI_QUEUE}) {
            SCOPED_TRACE(std::string(strsignal(signalNumber)) + (code == SI_USER ? " by kill" : " by sigqueue"));
            std::remove("log");
            EXPECT_EXIT(FaultSignalFromOutside(signalNumber, code), testing::ExitedWithCode(128 + signalNumber),
                        "^signal noted\n$");
            EXPECT_EQ(ReadFile("log"), "kept\r\n");
        }
    }
}

// A fault of the program's own (raise and abort are the program's own, as
// a bad access is) keeps the signal's default action, and takes no exit
// path; the terminal it kept is given back first: its line settings as
// they were, and its farewell bytes.
void FaultOfItsOwn(int signalNumber, int terminal) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const int fault : kFaultSignals) signal(fault, SIG_DFL);
    platform::InstallTerminationHandlers();
    platform::AddExitHook([] { std::fprintf(stderr, "exit path\n"); });
    termios settings{};
    if (tcgetattr(terminal, &settings) != 0) std::_Exit(3);
    platform::KeepForFault(terminal, settings, "\033[?1049l");
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    if (tcsetattr(terminal, TCSANOW, &settings) != 0) std::_Exit(3);
    if (signalNumber == SIGABRT) std::abort();
    std::raise(signalNumber);
    std::fprintf(stderr, "still running\n");
    std::_Exit(0);
}

TEST_F(RuntimeTest, AFaultOfItsOwnGivesTheTerminalBackAndKeepsTheDefault) {
    // Read without waiting: a farewell that never came must not hold the test.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    for (const int signalNumber : kFaultSignals) {
        SCOPED_TRACE(strsignal(signalNumber));
        EXPECT_EXIT(FaultOfItsOwn(signalNumber, terminal), testing::KilledBySignal(signalNumber), "^$");
        termios after{};
        ASSERT_EQ(tcgetattr(terminal, &after), 0);
        EXPECT_NE(after.c_lflag & ECHO, 0u);
        EXPECT_NE(after.c_lflag & ICANON, 0u);
        char farewell[16] = {};
        EXPECT_EQ(read(master, farewell, sizeof farewell), 8);
        EXPECT_STREQ(farewell, "\033[?1049l");
    }
    close(terminal);
    close(master);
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
