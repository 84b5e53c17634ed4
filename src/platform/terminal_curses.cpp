// The monitor and keyboard on a real terminal, through ncursesw.
//
// Owns the curses screen, a shadow of the cells the terminal shows (so only
// the changed cells that terminal_diff finds are sent), the pace of
// presenting, and the one key that TerminalKeyWaiting reads ahead. Rows and
// columns are the page model's, counted from 0, which is how curses counts
// too.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/code_page.h"
#include "platform/runtime.h"
#include "platform/terminal.h"
#include "platform/terminal_diff.h"
#include "platform/video.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Presenting is asked for at every service point of a wait, once a byte
// while frames stream in; a pass over 2,000 cells that often would eat the
// processor for nothing the eye sees.
constexpr auto kPresentInterval = std::chrono::milliseconds(10);

// How long a blocking key read waits before it looks at a pending
// termination signal again.
constexpr int kKeyPollMilliseconds = 100;

// An Escape key is told from the start of a function-key sequence by the
// pause after it; curses' default second makes Escape feel dead.
constexpr int kEscapeDelayMilliseconds = 25;

enum class Display { kStopped, kCurses, kHeadless };

// How attributes become curses colours: 16 foregrounds, 8 with bright ones
// as bold, or no colour at all.
enum class Palette { kSixteen, kEight, kNone };

struct TerminalState {
    Display display;
    SCREEN* screen;
    FILE* output;     // the display's terminal
    FILE* input;      // where keys arrive
    FILE* ttyStream;  // /dev/tty when it was opened here, closed at stop
    bool onStandardStreams;
    bool suspended;
    bool asciiOnly;  // no UTF-8 locale: glyphs outside ASCII cannot be shown
    Palette palette;
    short pairOffset;  // 1 when pair 0 (the terminal's own colours) can be left unused
    TerminalShadow shadow;
    TerminalChanges changes;  // kept from one present to the next, so painting allocates nothing
    uint8_t presentedPage;
    uint32_t presentedGeneration;
    uint32_t presentedBells;
    SteadyClock::time_point lastPaint;
    std::chrono::nanoseconds lastPaintCoarse;  // read just before lastPaint
    int pendingKey;
    bool inputEnded;  // headless: standard input reached its end
};

TerminalState Terminal = {};

// The kernel's tick-kept monotonic clock: read without the timestamp
// counter, several times cheaper than steady_clock, and behind it by less
// than its resolution.
std::chrono::nanoseconds CoarseNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds CoarseResolution() {
    static const std::chrono::nanoseconds resolution = [] {
        timespec step{};
        clock_getres(CLOCK_MONOTONIC_COARSE, &step);
        return std::chrono::seconds(step.tv_sec) + std::chrono::nanoseconds(step.tv_nsec);
    }();
    return resolution;
}

// The PC's colour numbers (blue is 1, red is 4) in curses' order (red is 1).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool LocaleIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

// Only the character type is taken from the environment: the numeric and
// time categories stay "C", so the decimal point and the day names in the
// displays are the ones the program was written for.
void ChooseUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (LocaleIsUtf8()) return;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8()) return;
    Terminal.asciiOnly = true;
}

// Grey on black, the attribute of every cleared cell, gets the lowest pair.
short PairOf(int foreground, int background, int foregrounds) {
    return static_cast<short>(((background * foregrounds + foreground) ^ 7) + Terminal.pairOffset);
}

void SetUpColours() {
    Terminal.palette = Palette::kNone;
    if (!has_colors() || start_color() == ERR) return;
    int foregrounds = 0;
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
        Terminal.palette = Palette::kSixteen;
        foregrounds = 16;
    } else if (COLOR_PAIRS >= 64) {
        Terminal.palette = Palette::kEight;
        foregrounds = 8;
    } else {
        return;
    }
    // Pair 0 shows the terminal's own default colours, which need not be
    // grey on black; use it only when the terminal has no pair to spare.
    Terminal.pairOffset = COLOR_PAIRS > foregrounds * 8 ? 1 : 0;
    if (Terminal.pairOffset == 0) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    // From the highest pairs down, so the pair table has its full size from
    // the first pair set: ncurses 6.4 grows the table as higher pairs are
    // set, and its lookup tree then keeps pointing into the freed table
    // (valgrind reports reads after free, and delscreen leaks tree nodes).
    for (int background = 7; background >= 0; --background) {
        for (int foreground = foregrounds - 1; foreground >= 0; --foreground) {
            short pair = PairOf(foreground, background, foregrounds);
            if (pair == 0) continue;
            short colour = static_cast<short>(kCursesColour[foreground & 7] + (foreground & 8));
            init_pair(pair, colour, kCursesColour[background]);
        }
    }
}

void DrawCell(int row, int column, Cell cell) {
    int foreground = cell.attribute & 0x0F;
    int background = (cell.attribute >> 4) & 0x07;
    attr_t attributes = (cell.attribute & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    switch (Terminal.palette) {
        case Palette::kSixteen:
            pair = PairOf(foreground, background, 16);
            break;
        case Palette::kEight:
            pair = PairOf(foreground & 7, background, 8);
            if (foreground & 8) attributes |= A_BOLD;
            break;
        case Palette::kNone:
            if (foreground & 8) attributes |= A_BOLD;
            if (background != 0) attributes |= A_REVERSE;
            break;
    }
    wchar_t glyph = Cp437Glyph(cell.character);
    if (Terminal.asciiOnly && glyph >= 0x80) glyph = L'?';
    const wchar_t text[2] = {glyph, L'\0'};
    cchar_t shown;
    setcchar(&shown, text, attributes, pair, nullptr);
    // The bottom-right cell answers ERR because the cursor cannot move on
    // from it; the cell is stored all the same.
    mvwadd_wch(stdscr, row, column, &shown);
}

void Paint() {
    uint8_t shownPage = Video.shownPage % kPageCount;
    const VideoPage& page = Video.pages[shownPage];
    DiffPage(page, Terminal.shadow, Terminal.changes);
    for (const CellChange& change : Terminal.changes.cells) DrawCell(change.row, change.column, change.cell);
    if (Video.bells != Terminal.presentedBells) {
        // Several bells between two passes would sound as one on the PC's
        // speaker too.
        beep();
        Terminal.presentedBells = Video.bells;
    }
    int cursorRow = page.cursorRow < kRows ? page.cursorRow : kRows - 1;
    int cursorColumn = page.cursorColumn < kColumns ? page.cursorColumn : kColumns - 1;
    wmove(stdscr, cursorRow, cursorColumn);
    wnoutrefresh(stdscr);
    doupdate();
    Terminal.presentedPage = shownPage;
    Terminal.presentedGeneration = Video.generation;
    Terminal.lastPaintCoarse = CoarseNow();
    Terminal.lastPaint = SteadyClock::now();
}

bool ScreenChanged() {
    return Video.generation != Terminal.presentedGeneration ||
           Video.shownPage % kPageCount != Terminal.presentedPage ||
           Video.bells != Terminal.presentedBells;
}

bool Presenting() { return Terminal.display == Display::kCurses && !Terminal.suspended; }

// Everything the terminal shows is forgotten and sent again.
void Repaint() {
    Terminal.shadow.valid = false;
    clearok(curscr, TRUE);
    Paint();
}

// Typed characters to the codes the PC's keyboard read gave.
int KeyCode(wint_t character) {
    if (character == L'\r' || character == L'\n') return 13;
    if (character == 127 || character == 8) return 8;
    if (character < 0x80) return static_cast<int>(character);
    return Cp437Byte(static_cast<char32_t>(character));
}

// One key within `timeoutMilliseconds` (0: only if one is there), or -1.
// Keys the program has no use for are passed over.
int ReadCursesKey(int timeoutMilliseconds) {
    wtimeout(stdscr, timeoutMilliseconds);
    for (;;) {
        wint_t character = 0;
        int status = wget_wch(stdscr, &character);
        if (status == ERR) return -1;
        if (status == KEY_CODE_YES) {
            if (character == KEY_BACKSPACE) return 8;
            if (character == KEY_ENTER) return 13;
            if (character == KEY_RESIZE) Repaint();
            continue;
        }
        int key = KeyCode(character);
        if (key >= 0) return key;
    }
}

// Without a display there is nothing to type into but a terminal on
// standard input, in its own line mode; anything else waits for ever,
// awake for a termination signal.
int ReadHeadlessKey() {
    for (;;) {
        HonourTermination();
        if (!Terminal.inputEnded && isatty(STDIN_FILENO)) {
            pollfd ready = {STDIN_FILENO, POLLIN, 0};
            if (poll(&ready, 1, kKeyPollMilliseconds) <= 0) continue;
            unsigned char byte = 0;
            ssize_t count = read(STDIN_FILENO, &byte, 1);
            if (count == 1 && byte < 0x80) return KeyCode(byte);
            if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
                Terminal.inputEnded = true;
            }
            continue;
        }
        timespec nap = {0, kKeyPollMilliseconds * 1000000L};
        nanosleep(&nap, nullptr);
    }
}

bool CanPlaceCursor() {
    const char* move = tigetstr("cup");
    return move != nullptr && move != reinterpret_cast<char*>(-1);
}

FILE* OpenControllingTerminal(const char* mode) { return std::fopen("/dev/tty", mode); }

}  // namespace

void StartTerminal() {
    if (Terminal.display != Display::kStopped) return;
    Terminal = {};
    Terminal.pendingKey = -1;
    // Bells met before the display existed were heard by nobody; ringing them
    // at the first present would be a bell out of nowhere.
    Terminal.presentedBells = Video.bells;
    ChooseUtf8Locale();
    std::fflush(stdout);
    std::fflush(stderr);
    if (isatty(STDOUT_FILENO)) {
        Terminal.output = stdout;
        Terminal.input = stdin;
        if (!isatty(STDIN_FILENO)) {
            Terminal.ttyStream = OpenControllingTerminal("r");
            if (Terminal.ttyStream != nullptr) Terminal.input = Terminal.ttyStream;
        }
        Terminal.onStandardStreams = true;
    } else {
        Terminal.ttyStream = OpenControllingTerminal("r+");
        Terminal.output = Terminal.ttyStream;
        Terminal.input = Terminal.ttyStream;
    }
    if (Terminal.output != nullptr) {
        Terminal.screen = newterm(nullptr, Terminal.output, Terminal.input);
    }
    if (Terminal.screen != nullptr && !CanPlaceCursor()) {
        // A page cannot be shown on a terminal that only prints lines.
        endwin();
        delscreen(Terminal.screen);
        Terminal.screen = nullptr;
    }
    if (Terminal.screen == nullptr) {
        if (Terminal.ttyStream != nullptr) std::fclose(Terminal.ttyStream);
        Terminal.ttyStream = nullptr;
        Terminal.output = nullptr;
        Terminal.input = nullptr;
        Terminal.onStandardStreams = false;
        Terminal.display = Display::kHeadless;
        return;
    }
    set_term(Terminal.screen);
    // cbreak, not raw: Ctrl-C stays a signal, which the program's break
    // guard deals with as it did on the PC.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(kEscapeDelayMilliseconds);
    SetUpColours();
    Terminal.display = Display::kCurses;
    Repaint();
}

void StopTerminal() {
    if (Terminal.display == Display::kStopped) return;
    if (Terminal.display == Display::kCurses) {
        endwin();
        delscreen(Terminal.screen);
        // The last page stays readable on the terminal, as it did when DOS
        // took the screen back without clearing it.
        static char text[kPageTextSize];
        FormatPageText(Video.pages[Video.shownPage % kPageCount], text, sizeof text);
        std::fputs(text, Terminal.output);
        std::fflush(Terminal.output);
        if (Terminal.ttyStream != nullptr) std::fclose(Terminal.ttyStream);
    }
    Terminal = {};
    Terminal.pendingKey = -1;
}

bool StandardStreamsOnScreen() {
    return Terminal.display == Display::kCurses && Terminal.onStandardStreams;
}

void PresentScreen() {
    if (!Presenting() || !ScreenChanged()) return;
    // Asked for every byte while frames stream in. The coarse clock
    // settles the calls that are too early by more than its resolution (it
    // never runs ahead of steady_clock, and lastPaintCoarse was read first),
    // steady_clock the rest, so the pace is the same.
    if (CoarseNow() + CoarseResolution() - Terminal.lastPaintCoarse < kPresentInterval) return;
    if (SteadyClock::now() - Terminal.lastPaint < kPresentInterval) return;
    Paint();
}

bool TerminalKeyWaiting() {
    if (!Presenting()) return false;
    PresentScreen();
    if (Terminal.pendingKey < 0) Terminal.pendingKey = ReadCursesKey(0);
    return Terminal.pendingKey >= 0;
}

int TerminalReadKey() {
    if (!Presenting()) return ReadHeadlessKey();
    if (Terminal.pendingKey >= 0) {
        int key = Terminal.pendingKey;
        Terminal.pendingKey = -1;
        return key;
    }
    for (;;) {
        // The operator is looking at the screen now: whatever is pending goes
        // out without waiting for the pace.
        if (ScreenChanged()) Paint();
        int key = ReadCursesKey(kKeyPollMilliseconds);
        if (key >= 0) return key;
        HonourTermination();
    }
}

int TerminalInputDescriptor() {
    if (Terminal.display != Display::kCurses) return -1;
    return fileno(Terminal.input);
}

void SuspendTerminal() {
    if (!Presenting()) return;
    if (ScreenChanged()) Paint();
    def_prog_mode();
    endwin();
    Terminal.suspended = true;
}

void ResumeTerminal() {
    if (Terminal.display != Display::kCurses || !Terminal.suspended) return;
    reset_prog_mode();
    Terminal.suspended = false;
    // The shell has written over the screen: nothing of the shadow holds.
    Repaint();
}

}  // namespace platform
