// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor and keyboard on a real terminal, through ncursesw, on a
// thread of its own.
//
// A terminal can stop taking output at any moment (a terminal window that
// is suspended, an ssh link that stalls, a slow line), and whatever writes
// to it then blocks. So the program's flow never writes to it: a presenter
// thread owns curses and with it the terminal's output and its keys. Every
// curses call is made on that thread, from newterm to delscreen, since
// ncurses is not made for two. The program hands it snapshots of the shown
// page and takes the keys it read from a queue (terminal_handoff.h), so a
// stopped terminal delays what is shown, never what is received.
//
// The program's side owns the pace of presenting and the terminal's line
// settings from before the start; the presenter owns the curses screen, the
// picture of what the terminal shows and the escape sequence being typed.
// curses sets the terminal up (its description, its modes, the alternate
// screen) and reads the keys; it never paints. Every page goes out as the
// bytes terminal_frame makes of the picture and the page, so one pure
// function decides everything the terminal is sent between set-up and
// restore.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "platform/code_page.h"
#include "platform/conio.h"
#include "platform/key_sequence.h"
#include "platform/runtime.h"
#include "platform/terminal.h"
#include "platform/terminal_frame.h"
#include "platform/terminal_handoff.h"
#include "platform/video.h"

// Last: the terminal description's header makes macros of its capabilities'
// names ("lines", "columns"), which the headers above use as names.
#include <term.h>

namespace platform {
namespace {

// Presenting is asked for at every service point of a wait, once a byte
// while frames stream in; a snapshot and a pass over 2,000 cells that often
// would eat the processor for nothing the eye sees.
constexpr auto kPresentInterval = std::chrono::milliseconds(10);

// How long a key wait sleeps before it looks at a pending termination
// signal again.
constexpr auto kKeyPoll = std::chrono::milliseconds(100);

// How long the exit path waits for the presenter to give the terminal back.
// Ending the whole program must take less than a second even when the
// terminal takes nothing, and a terminal that takes anything at all takes
// the last page in far less than this.
constexpr auto kStopWait = std::chrono::milliseconds(500);

// An Escape key is told from the start of a function-key sequence by the
// pause after it; curses' default second makes Escape feel dead.
constexpr int kEscapeDelayMilliseconds = 25;

enum class Display { kStopped, kCurses, kHeadless };

// What the presenter thread works with. It lives on the heap: a presenter
// left behind on a terminal that takes nothing keeps it while the process
// ends around it.
struct Presenter {
    TerminalHandoff handoff;
    FILE* output;       // curses' own stream on the display's terminal
    FILE* input;        // where keys arrive
    bool asciiOnly;     // no UTF-8 locale: glyphs outside ASCII cannot be shown
    sigset_t waitMask;  // the signals the presenter takes while it waits
    termios settingsBefore;  // the terminal's line settings as the program found them
    bool settingsKnown;

    // From here on only the presenter thread reads or writes.
    SCREEN* screen;
    WINDOW* keys;  // a pad the keys are read through: curses never paints a pad by itself
    TerminalCapabilities terminal;
    TerminalPicture picture;
    std::string frame;  // kept from one paint to the next, so painting allocates nothing once it has grown
    ScreenSnapshot shown;
    uint32_t rungBells;
    TerminalPhase phase;
    KeySequence sequence;
    bool inputEnded;
    bool hungUp;  // the terminal reported a hangup; the keys typed before it are still read
    int noticeRows;  // the size the notice of a small terminal was drawn for; 0: not shown
    int noticeColumns;
    char pageText[kPageTextSize];
    bool shellOnAlternate;  // the U shell was put on the alternate screen
};

// The program's side of the display.
struct ProgramSide {
    Display display;
    Presenter* presenter;
    std::thread* thread;
    FILE* ttyStream;  // /dev/tty when it was opened here, closed at stop
    int screenDescriptor;
    dev_t screenDevice;
    termios settingsBefore;
    bool settingsKnown;
    sigset_t signalsBefore;
    bool suspended;
    uint8_t offeredPage;
    uint32_t offeredGeneration;
    uint32_t offeredBells;
    std::chrono::nanoseconds lastOffer;  // on the coarse clock
    bool inputEnded;                           // headless: standard input reached its end
};

ProgramSide Program = {};

// A presenter that never gave the terminal back, kept where the leak check
// sees it is still owned.
Presenter* LeftPresenter = nullptr;
std::thread* LeftThread = nullptr;

// ---- the presenter thread ----------------------------------------------

void WriteAll(int descriptor, const char* text, size_t length);

void Send(const Presenter& p, const std::string& bytes) { WriteAll(fileno(p.output), bytes.data(), bytes.size()); }

bool TooSmall() { return LINES < kRows || COLS < kColumns; }

std::string Capability(const char* name) {
    const char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? std::string() : std::string(value);
}

// Padding ("$<5>") asks for delays that only a terminal on a slow line
// without flow control needs; every terminal the program runs on keeps up
// or has flow control (as curses, which then sends no padding either).
std::string Unpadded(const char* value) {
    std::string text = value == nullptr || value == reinterpret_cast<char*>(-1) ? std::string() : std::string(value);
    for (size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
        const size_t end = text.find('>', at);
        if (end == std::string::npos) break;
        text.erase(at, end - at + 1);
    }
    return text;
}

std::string Plain(const char* name) { return Unpadded(Capability(name).c_str()); }

std::string Parameterised(const char* name, int first) {
    const std::string capability = Capability(name);
    return capability.empty() ? std::string() : Unpadded(tiparm(capability.c_str(), first));
}

std::string Parameterised(const char* name, int first, int second) {
    const std::string capability = Capability(name);
    return capability.empty() ? std::string() : Unpadded(tiparm(capability.c_str(), first, second));
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

// The colours curses found when the screen was set up: 16 foregrounds
// where the terminal has 16 colours and pairs for all of them, 8 where it
// has pairs for 8, else none.
Palette ChoosePalette() {
    if (!has_colors() || start_color() == ERR) return Palette::kNone;
    if (Capability("setaf").empty() || Capability("setab").empty()) return Palette::kNone;
    if (COLORS >= 16 && COLOR_PAIRS >= 128) return Palette::kSixteen;
    if (COLOR_PAIRS >= 64) return Palette::kEight;
    return Palette::kNone;
}

// What the terminal can do at its present size, every parameter put in
// once here so that the frame itself needs no terminal description.
void LookUpCapabilities(Presenter& p, Palette palette) {
    TerminalCapabilities& t = p.terminal;
    t.height = LINES;
    t.width = COLS;
    t.palette = palette;
    t.utf8 = !p.asciiOnly;
    t.backColourErase = Flag("bce");
    t.lastCellScrolls = Flag("am") && !Flag("xenl");
    t.clear = Plain("clear");
    t.plain = Plain("sgr0");
    t.bold = Plain("bold");
    t.blink = Plain("blink");
    t.reverse = Plain("rev");
    t.home = Plain("home");
    t.carriageReturn = Plain("cr");
    t.audibleBell = Plain("bel");
    t.scrollForward = Plain("ind");
    t.wholeRegion = Parameterised("csr", 0, LINES - 1);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) t.cursorAddress[row][column] = Parameterised("cup", row, column);
        t.rowAddress[row] = Parameterised("vpa", row);
        for (int bottom = 0; bottom < kRows; ++bottom) {
            t.region[row][bottom] = bottom > row ? Parameterised("csr", row, bottom) : std::string();
        }
    }
    for (int column = 0; column < kColumns; ++column) {
        t.columnAddress[column] = Parameterised("hpa", column);
        t.right[column] = column > 0 ? Parameterised("cuf", column) : std::string();
        t.left[column] = column > 0 ? Parameterised("cub", column) : std::string();
    }
    // One column is often a single character of its own (a backspace).
    for (auto [table, single] : {std::pair{t.right, "cuf1"}, std::pair{t.left, "cub1"}}) {
        const std::string one = Plain(single);
        if (!one.empty() && (table[1].empty() || one.size() < table[1].size())) table[1] = one;
    }
    for (int colour = 0; colour < 16; ++colour) {
        t.foreground[colour] = palette == Palette::kNone ? std::string() : Parameterised("setaf", colour);
    }
    for (int colour = 0; colour < 8; ++colour) {
        t.background[colour] = palette == Palette::kNone ? std::string() : Parameterised("setab", colour);
    }
}

// Several bells between two paints would sound as one on the PC's speaker
// too.
bool BellDue(const Presenter& p) { return p.shown.bells != p.rungBells; }

// A page cut to a smaller terminal would show fields without their rows
// and the menu not at all; the operator is told why instead, and the
// program goes on receiving behind the notice.
void ShowSizeNotice(Presenter& p) {
    if (p.noticeRows == LINES && p.noticeColumns == COLS) return;
    char text[80];
    std::snprintf(text, sizeof text, "QUORVEN needs %dx%d; this terminal is %dx%d", kColumns, kRows, COLS, LINES);
    NoticeFrame(p.picture, text, p.terminal, p.frame);
    Send(p, p.frame);
    p.noticeRows = LINES;
    p.noticeColumns = COLS;
}

void Paint(Presenter& p) {
    if (TooSmall()) {
        ShowSizeNotice(p);
        if (BellDue(p)) Send(p, p.terminal.audibleBell);
    } else {
        // The whole page comes back over a notice, the picture being no
        // longer valid.
        p.noticeRows = 0;
        NewFrame(p.picture, p.shown.page, BellDue(p), p.terminal, p.frame);
        Send(p, p.frame);
    }
    p.rungBells = p.shown.bells;
}

// Everything the terminal shows is forgotten and sent again.
void Repaint(Presenter& p) {
    p.picture.valid = false;
    p.noticeRows = 0;
    Paint(p);
}

// The terminal as the shell or the operator's prompt wants it: plain
// attributes, whatever the last cell was written with.
void PlainAttributes(Presenter& p) {
    p.frame = p.terminal.plain;
    Send(p, p.frame);
    p.picture.valid = false;
}

// The size the terminal has now, asked again at a resize: curses takes it
// only at newterm and at its own resize handling, which never runs here.
void FitToTerminal(const Presenter& p) {
    winsize size{};
    if (ioctl(fileno(p.output), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
    }
}

bool CanPlaceCursor() {
    const char* move = tigetstr("cup");
    return move != nullptr && move != reinterpret_cast<char*>(-1);
}

// Why the terminal cannot show the pages: `before` and `after` around the
// type named in TERM.
std::string Refusal(const char* before, const char* after) {
    const char* type = std::getenv("TERM");
    if (type == nullptr || type[0] == '\0') {
        return "QUORVEN needs the terminal's type in TERM, which is not set";
    }
    return std::string(before) + "TERM=" + type + after;
}

// What the terminal's description offers, looked up before newterm is
// asked: newterm loses memory of its own when it fails.
struct Description {
    bool known;
    bool placesCursor;
};

Description LookUpDescription(const Presenter& p) {
    Description description{};
    int error = 0;
    if (setupterm(nullptr, fileno(p.output), &error) != OK) return description;
    description.known = true;
    description.placesCursor = CanPlaceCursor();
    TERMINAL* looked = cur_term;
    set_curterm(nullptr);
    del_curterm(looked);
    return description;
}

// Nothing here sends anything to the terminal, so the program's wait for
// this part never depends on it taking output.
bool OpenScreen(Presenter& p) {
    // The size comes from the terminal itself, never from LINES and
    // COLUMNS nor from the description: curses would read the environment
    // again at every resize, on this thread, while the program's flow may
    // be setting TZ; the Linux console's description gives no size at all,
    // and vt100's gives 24 rows on an 80x25 or 132x43 window. Chosen before
    // the first setupterm, which is where curses takes the size.
    use_env(FALSE);
    use_tioctl(TRUE);
    const Description description = LookUpDescription(p);
    if (!description.known) {
        ReportRefusal(p.handoff, Refusal("QUORVEN does not know the terminal type ", ""));
        return false;
    }
    if (!description.placesCursor) {
        // A page cannot be shown on a terminal that only prints lines, and
        // keys read there without a screen would drive prompts nobody sees.
        ReportRefusal(p.handoff, Refusal("QUORVEN needs a terminal that can place the cursor; ", " cannot"));
        return false;
    }
    p.screen = newterm(nullptr, p.output, p.input);
    if (p.screen == nullptr) {
        ReportRefusal(p.handoff, Refusal("QUORVEN could not take over the terminal of type ", ""));
        return false;
    }
    set_term(p.screen);
    return true;
}

// Ctrl-S and Ctrl-Q are keys like any other: with flow control on, Ctrl-S
// stopped the terminal's output, and with it anything that wrote to it.
void FlowControlOff(FILE* stream) {
    const int descriptor = fileno(stream);
    termios settings{};
    if (tcgetattr(descriptor, &settings) != 0) return;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    tcsetattr(descriptor, TCSANOW, &settings);
}

void SetUpScreen(Presenter& p) {
    // cbreak, not raw: Ctrl-C stays a signal, which the program's break
    // guard deals with as it did on the PC.
    cbreak();
    noecho();
    nonl();
    p.keys = newpad(1, 1);
    keypad(p.keys, TRUE);
    intrflush(p.keys, FALSE);
    set_escdelay(kEscapeDelayMilliseconds);
    wtimeout(p.keys, 0);
    FitToTerminal(p);
    FlowControlOff(p.output);
    if (fileno(p.input) != fileno(p.output)) FlowControlOff(p.input);
    // What curses restores after a shell and after Ctrl-Z.
    def_prog_mode();
    LookUpCapabilities(p, ChoosePalette());
    // curses sends what takes the terminal over (the alternate screen, the
    // keypad's keys) once, here; every page after it is sent as frames.
    wnoutrefresh(stdscr);
    doupdate();
    // A fault of the program leaves the operator a terminal that echoes,
    // on its normal screen, with a cursor.
    if (p.settingsKnown) {
        const std::string farewell = Capability("sgr0") + Capability("cnorm") + Capability("rmcup");
        KeepForFault(fileno(p.output), p.settingsBefore, farewell.c_str());
    }
}

// The keys typed so far, as long as the queue has room; curses' escape
// delay is the only wait here.
void ReadKeys(Presenter& p) {
    while (KeyRoom(p.handoff)) {
        wint_t character = 0;
        const int status = wget_wch(p.keys, &character);
        int key = -1;
        if (status == ERR) {
            key = EndTypedInput(p.sequence);
            if (key >= 0) QueueKey(p.handoff, key);
            return;
        }
        if (status == KEY_CODE_YES) {
            if (character == KEY_RESIZE) {
                FitToTerminal(p);
                LookUpCapabilities(p, p.terminal.palette);
                Repaint(p);
                continue;
            }
            key = character == KEY_BACKSPACE ? kBackspaceKey
                  : character == KEY_ENTER   ? kEnterKey
                                             : kFunctionKey;
        } else {
            key = TakeTypedCharacter(p.sequence, static_cast<uint32_t>(character));
        }
        if (key >= 0) QueueKey(p.handoff, key);
    }
}

// Sleeps until the program asks for something or a key is typed. Resizes
// and Ctrl-Z reach this thread only here (every other thread blocks them),
// so curses' own handlers for them never run in the middle of its work.
void AwaitWork(Presenter& p) {
    pollfd watched[2];
    nfds_t count = 0;
    watched[count++] = pollfd{p.handoff.wakeDescriptor, POLLIN, 0};
    const bool readKeys = p.phase == TerminalPhase::kRunning && !p.inputEnded && KeyRoom(p.handoff);
    if (readKeys) watched[count++] = pollfd{fileno(p.input), POLLIN, 0};
    const int ready = ppoll(watched, count, nullptr, &p.waitMask);
    if (ready > 0 && readKeys) {
        // A terminal that hung up reports so for ever, readable or not.
        if ((watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) p.hungUp = true;
    }
    // After Ctrl-Z curses' handler paints its own picture of the screen
    // when the program is continued, and that picture holds none of the
    // page; a resize comes as a key as well and repaints then.
    if (ready < 0 && errno == EINTR) p.picture.valid = false;
    DrainWakes(p.handoff);
}

// The kernel sends the hangup only to the terminal's foreground: a
// terminal closed while the U shell held it leaves the program behind, with
// nothing to show on and no key to quit by. It ends as the hangup ends it.
void EndWithTerminal(Presenter& p) {
    p.inputEnded = true;
    kill(getpid(), SIGHUP);
}

// The screen the shell of key U writes on: the terminal's alternate screen
// again where it has one, cleared, so that at the end the normal screen
// shows what it showed before the program, not the shell's text. Strings
// with padding, which only tputs turns into delays, are left unsent.
void OpenShellScreen(Presenter& p) {
    const std::string alternate = Capability("smcup");
    const std::string clear = Capability("clear");
    if (alternate.empty() || clear.empty() || (alternate + clear).find("$<") != std::string::npos) return;
    if (Capability("rmcup").empty()) return;
    const std::string text = alternate + clear;
    WriteAll(fileno(p.output), text.data(), text.size());
    p.shellOnAlternate = true;
}

// A shell still running when the program ends leaves the alternate screen
// to nobody: the normal one comes back before the last page is printed.
void CloseShellScreen(Presenter& p) {
    if (!p.shellOnAlternate) return;
    const std::string normal = Capability("rmcup");
    WriteAll(fileno(p.output), normal.data(), normal.size());
    p.shellOnAlternate = false;
}

void LeaveForShell(Presenter& p) {
    if (TakeSnapshot(p.handoff, p.shown)) Paint(p);
    PlainAttributes(p);
    def_prog_mode();
    endwin();
    OpenShellScreen(p);
    p.phase = TerminalPhase::kSuspended;
    ReportPhase(p.handoff, p.phase);
}

void ComeBackFromShell(Presenter& p) {
    // curses enters the alternate screen again itself, where the shell
    // already is: on the terminals that have one, entering it twice is
    // entering it once.
    p.shellOnAlternate = false;
    reset_prog_mode();
    doupdate();
    p.phase = TerminalPhase::kRunning;
    ReportPhase(p.handoff, p.phase);
    TakeSnapshot(p.handoff, p.shown);
    // The shell has written over the screen: nothing of the picture holds.
    Repaint(p);
}

void WriteAll(int descriptor, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = write(descriptor, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void CloseScreen(Presenter& p) {
    if (p.phase == TerminalPhase::kRunning) {
        PlainAttributes(p);
        endwin();
    }
    CloseShellScreen(p);
    delwin(p.keys);
    delscreen(p.screen);
    // The last page stays readable on the terminal, as it did when DOS took
    // the screen back without clearing it, and below it what the program
    // had to say last.
    TakeSnapshot(p.handoff, p.shown);
    const int descriptor = fileno(p.output);
    const size_t length = FormatPageText(p.shown.page, p.pageText, sizeof p.pageText);
    WriteAll(descriptor, p.pageText, length);
    const std::string words = TakeLastWords(p.handoff);
    WriteAll(descriptor, words.data(), words.size());
    ForgetForFault(descriptor);
    std::fclose(p.output);
    p.output = nullptr;
    ReportPhase(p.handoff, TerminalPhase::kStopped);
}

void RunPresenter(Presenter* presenter) {
    Presenter& p = *presenter;
    pthread_sigmask(SIG_BLOCK, nullptr, &p.waitMask);
    sigdelset(&p.waitMask, SIGWINCH);
    sigdelset(&p.waitMask, SIGTSTP);
    if (!OpenScreen(p)) {
        std::fclose(p.output);
        p.output = nullptr;
        return;
    }
    p.phase = TerminalPhase::kRunning;
    ReportPhase(p.handoff, p.phase);
    SetUpScreen(p);
    TakeSnapshot(p.handoff, p.shown);
    Repaint(p);
    for (;;) {
        const TerminalPhase wanted = WantedPhase(p.handoff);
        if (wanted == TerminalPhase::kStopped) break;
        if (wanted == TerminalPhase::kSuspended && p.phase == TerminalPhase::kRunning) LeaveForShell(p);
        if (wanted == TerminalPhase::kRunning && p.phase == TerminalPhase::kSuspended) ComeBackFromShell(p);
        if (p.phase == TerminalPhase::kRunning) {
            if (!p.inputEnded) ReadKeys(p);
            if (TakeSnapshot(p.handoff, p.shown) || !p.picture.valid) Paint(p);
            if (p.hungUp && !p.inputEnded) EndWithTerminal(p);
        }
        AwaitWork(p);
    }
    CloseScreen(p);
}

// ---- the program's side -------------------------------------------------

// The kernel's tick-kept monotonic clock: read without the timestamp
// counter, several times cheaper than steady_clock, and behind it by less
// than its resolution.
std::chrono::nanoseconds CoarseNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool LocaleIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

// Only the character type is taken from the environment: the numeric and
// time categories stay "C", so the decimal point and the day names in the
// displays are the ones the program was written for. False when no UTF-8
// locale can be had.
bool ChooseUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (LocaleIsUtf8()) return true;
    return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8();
}

bool Presenting() { return Program.display == Display::kCurses && !Program.suspended; }

bool ScreenChanged() {
    return Video.generation != Program.offeredGeneration ||
           Video.shownPage % kPageCount != Program.offeredPage || Video.bells != Program.offeredBells;
}

void Offer() {
    const uint8_t shownPage = Video.shownPage % kPageCount;
    OfferSnapshot(Program.presenter->handoff, Video.pages[shownPage], Video.bells);
    Program.offeredPage = shownPage;
    Program.offeredGeneration = Video.generation;
    Program.offeredBells = Video.bells;
    Program.lastOffer = CoarseNow();
}

// Without a display there is nothing to type into but a terminal on
// standard input, in its own line mode; anything else waits for ever,
// awake for a termination signal.
int ReadHeadlessKey() {
    for (;;) {
        HonourTermination();
        if (!Program.inputEnded && isatty(STDIN_FILENO)) {
            pollfd ready = {STDIN_FILENO, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(kKeyPoll.count())) <= 0) continue;
            unsigned char byte = 0;
            ssize_t count = read(STDIN_FILENO, &byte, 1);
            if (count == 1 && byte < 0x80) {
                KeySequence lone{};
                const int key = TakeTypedCharacter(lone, byte);
                return key >= 0 ? key : EndTypedInput(lone);
            }
            if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
                Program.inputEnded = true;
            }
            continue;
        }
        timespec nap = {0, static_cast<long>(std::chrono::nanoseconds(kKeyPoll).count())};
        nanosleep(&nap, nullptr);
    }
}

// Resizes and Ctrl-Z belong to the presenter; the program's flow and every
// thread it starts from here on leave them to it.
void LeaveSignalsToPresenter() {
    sigset_t presenterSignals;
    sigemptyset(&presenterSignals);
    sigaddset(&presenterSignals, SIGWINCH);
    sigaddset(&presenterSignals, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &presenterSignals, &Program.signalsBefore);
}

void ForgetPresenter() {
    CloseHandoff(Program.presenter->handoff);
    delete Program.presenter;
    delete Program.thread;
    Program.presenter = nullptr;
    Program.thread = nullptr;
}

// The presenter runs on its own stream of the terminal, so the program's
// standard output never shares a lock with a write that may block.
Presenter* NewPresenter(int outputDescriptor, FILE* input) {
    const int descriptor = fcntl(outputDescriptor, F_DUPFD_CLOEXEC, 3);
    if (descriptor < 0) return nullptr;
    FILE* output = fdopen(descriptor, "w");
    if (output == nullptr) {
        close(descriptor);
        return nullptr;
    }
    auto* presenter = new Presenter{};
    if (!OpenHandoff(presenter->handoff)) {
        std::fclose(output);
        delete presenter;
        return nullptr;
    }
    presenter->output = output;
    presenter->input = input;
    // Bells met before the display existed were heard by nobody; ringing
    // them at the first paint would be a bell out of nowhere.
    presenter->rungBells = Video.bells;
    presenter->phase = TerminalPhase::kStarting;
    return presenter;
}

}  // namespace

std::string StartTerminal() {
    if (Program.display != Display::kStopped) return {};
    Program = {};
    const bool utf8 = ChooseUtf8Locale();
    std::fflush(stdout);
    std::fflush(stderr);
    int outputDescriptor = -1;
    FILE* input = nullptr;
    if (isatty(STDOUT_FILENO)) {
        outputDescriptor = STDOUT_FILENO;
        input = stdin;
        if (!isatty(STDIN_FILENO)) {
            Program.ttyStream = std::fopen("/dev/tty", "re");
            if (Program.ttyStream != nullptr) input = Program.ttyStream;
        }
    } else {
        Program.ttyStream = std::fopen("/dev/tty", "r+e");
        if (Program.ttyStream != nullptr) {
            outputDescriptor = fileno(Program.ttyStream);
            input = Program.ttyStream;
        }
    }
    Presenter* presenter = outputDescriptor < 0 ? nullptr : NewPresenter(outputDescriptor, input);
    if (presenter == nullptr) {
        if (Program.ttyStream != nullptr) std::fclose(Program.ttyStream);
        Program.ttyStream = nullptr;
        Program.display = Display::kHeadless;
        return {};
    }
    presenter->asciiOnly = !utf8;
    Program.presenter = presenter;
    Program.screenDescriptor = outputDescriptor;
    Program.settingsKnown = tcgetattr(outputDescriptor, &Program.settingsBefore) == 0;
    presenter->settingsBefore = Program.settingsBefore;
    presenter->settingsKnown = Program.settingsKnown;
    struct stat screen {};
    if (fstat(outputDescriptor, &screen) == 0) Program.screenDevice = screen.st_rdev;
    Offer();  // the first paint
    LeaveSignalsToPresenter();
    Program.thread = new std::thread(RunPresenter, presenter);
    TerminalPhase phase;
    do {
        phase = AwaitPhase(presenter->handoff, TerminalPhase::kRunning, kKeyPoll);
    } while (phase == TerminalPhase::kStarting);
    if (phase == TerminalPhase::kStopped) {
        Program.thread->join();
        std::string refusal = presenter->handoff.refusal;
        ForgetPresenter();
        pthread_sigmask(SIG_SETMASK, &Program.signalsBefore, nullptr);
        if (Program.ttyStream != nullptr) std::fclose(Program.ttyStream);
        Program = {};
        return refusal;
    }
    Program.display = Display::kCurses;
    return {};
}

void StopTerminal() {
    if (Program.display == Display::kStopped) return;
    if (Program.display == Display::kCurses) {
        TerminalHandoff& handoff = Program.presenter->handoff;
        Offer();  // the page to leave behind
        WantPhase(handoff, TerminalPhase::kStopped);
        if (AwaitPhase(handoff, TerminalPhase::kStopped, kStopWait) == TerminalPhase::kStopped) {
            Program.thread->join();
            ForgetPresenter();
            pthread_sigmask(SIG_SETMASK, &Program.signalsBefore, nullptr);
            if (Program.ttyStream != nullptr) std::fclose(Program.ttyStream);
        } else {
            // The terminal takes nothing: whatever is written to it now only
            // waits behind what the presenter could not send. The line
            // settings are restored without writing; the presenter, the
            // stream it writes to and the signals it takes are left to it
            // until the process ends.
            if (Program.settingsKnown) tcsetattr(Program.screenDescriptor, TCSANOW, &Program.settingsBefore);
            Program.thread->detach();
            LeftPresenter = Program.presenter;
            LeftThread = Program.thread;
        }
    }
    Program = {};
}

void PrintWhenStopped(const char* text) {
    if (Program.display != Display::kCurses || text == nullptr) return;
    AddLastWords(Program.presenter->handoff, text);
}

bool StreamOnScreen(int descriptor) {
    if (Program.display != Display::kCurses || !isatty(descriptor)) return false;
    struct stat stream {};
    return fstat(descriptor, &stream) == 0 && stream.st_rdev == Program.screenDevice;
}

void PresentScreen() {
    if (!Presenting() || !ScreenChanged()) return;
    // Asked for every byte while frames stream in, so the pace is kept on
    // the coarse clock alone: a finer clock read at every call took a tenth
    // of the live path's time. Offers come 10 ms apart on average, and
    // never closer than 10 ms less one step of the coarse clock (4 ms
    // where the kernel ticks 250 times a second).
    if (CoarseNow() - Program.lastOffer < kPresentInterval) return;
    Offer();
}

bool TerminalKeyWaiting() {
    if (!Presenting()) return false;
    PresentScreen();
    return KeyQueued(Program.presenter->handoff);
}

int TerminalReadKey() {
    if (!Presenting()) return ReadHeadlessKey();
    // The operator is looking at the screen now: whatever is pending goes
    // out without waiting for the pace.
    if (ScreenChanged()) Offer();
    for (;;) {
        const int key = TakeKey(Program.presenter->handoff, kKeyPoll);
        if (key >= 0) return key;
        HonourTermination();
    }
}

int TerminalInputDescriptor() {
    return Program.display == Display::kCurses ? fileno(Program.presenter->input) : -1;
}

void SuspendTerminal() {
    if (!Presenting()) return;
    if (ScreenChanged()) Offer();
    TerminalHandoff& handoff = Program.presenter->handoff;
    WantPhase(handoff, TerminalPhase::kSuspended);
    // The shell must not start on a screen curses still holds.
    for (;;) {
        const TerminalPhase phase = AwaitPhase(handoff, TerminalPhase::kSuspended, kKeyPoll);
        if (phase == TerminalPhase::kSuspended || phase == TerminalPhase::kStopped) break;
        HonourTermination();
    }
    Program.suspended = true;
}

void ResumeTerminal() {
    if (Program.display != Display::kCurses || !Program.suspended) return;
    WantPhase(Program.presenter->handoff, TerminalPhase::kRunning);
    Program.suspended = false;
}

}  // namespace platform
