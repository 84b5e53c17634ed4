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
// shadow of the cells the terminal shows (only the changed cells that
// terminal_diff finds are sent) and the escape sequence being typed. Rows
// and columns are the page model's, counted from 0, which is how curses
// counts too.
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
#include "platform/terminal_diff.h"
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

// How attributes become curses colours: 16 foregrounds, 8 with bright ones
// as bold, or no colour at all.
enum class Palette { kSixteen, kEight, kNone };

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
    Palette palette;
    short pairOffset;  // 1 when pair 0 (the terminal's own colours) can be left unused
    TerminalShadow shadow;
    TerminalChanges changes;  // kept from one paint to the next, so painting allocates nothing
    ScreenSnapshot shown;
    uint32_t rungBells;
    TerminalPhase phase;
    KeySequence sequence;
    bool inputEnded;
    bool hungUp;  // the terminal reported a hangup; the keys typed before it are still read
    int noticeRows;  // the size the notice of a small terminal was drawn for; 0: not shown
    int noticeColumns;
    char pageText[kPageTextSize];
    // Where curses last left the cursor, and what the direct present has
    // to say (DirectPresent below).
    int cursesRow;
    int cursesColumn;
    bool directReady;
    std::string direct;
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

// The PC's colour numbers (blue is 1, red is 4) in curses' order (red is 1).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Grey on black, the attribute of every cleared cell, gets the lowest pair.
short PairOf(const Presenter& p, int foreground, int background, int foregrounds) {
    return static_cast<short>(((background * foregrounds + foreground) ^ 7) + p.pairOffset);
}

void SetUpColours(Presenter& p) {
    p.palette = Palette::kNone;
    if (!has_colors() || start_color() == ERR) return;
    int foregrounds = 0;
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
        p.palette = Palette::kSixteen;
        foregrounds = 16;
    } else if (COLOR_PAIRS >= 64) {
        p.palette = Palette::kEight;
        foregrounds = 8;
    } else {
        return;
    }
    // Pair 0 shows the terminal's own default colours, which need not be
    // grey on black; use it only when the terminal has no pair to spare.
    p.pairOffset = COLOR_PAIRS > foregrounds * 8 ? 1 : 0;
    if (p.pairOffset == 0) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    // From the highest pairs down, so the pair table has its full size from
    // the first pair set: ncurses 6.4 grows the table as higher pairs are
    // set, and its lookup tree then keeps pointing into the freed table
    // (valgrind reports reads after free, and delscreen leaks tree nodes).
    for (int background = 7; background >= 0; --background) {
        for (int foreground = foregrounds - 1; foreground >= 0; --foreground) {
            short pair = PairOf(p, foreground, background, foregrounds);
            if (pair == 0) continue;
            short colour = static_cast<short>(kCursesColour[foreground & 7] + (foreground & 8));
            init_pair(pair, colour, kCursesColour[background]);
        }
    }
}

// How a cell's attribute is shown: curses' attributes and colour pair, and
// the colours of that pair as the terminal is sent them.
struct Pen {
    attr_t attributes;
    short pair;
    short foreground;  // -1: none sent (no colour, or the terminal's own)
    short background;
};

Pen PenOf(const Presenter& p, uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    Pen pen{(attribute & 0x80) ? A_BLINK : A_NORMAL, 0, -1, -1};
    switch (p.palette) {
        case Palette::kSixteen:
            pen.pair = PairOf(p, foreground, background, 16);
            pen.foreground = static_cast<short>(kCursesColour[foreground & 7] + (foreground & 8));
            pen.background = kCursesColour[background];
            break;
        case Palette::kEight:
            pen.pair = PairOf(p, foreground & 7, background, 8);
            pen.foreground = kCursesColour[foreground & 7];
            pen.background = kCursesColour[background];
            if (foreground & 8) pen.attributes |= A_BOLD;
            break;
        case Palette::kNone:
            if (foreground & 8) pen.attributes |= A_BOLD;
            if (background != 0) pen.attributes |= A_REVERSE;
            break;
    }
    return pen;
}

wchar_t GlyphOf(const Presenter& p, uint8_t character) {
    const wchar_t glyph = Cp437Glyph(character);
    return p.asciiOnly && glyph >= 0x80 ? L'?' : glyph;
}

void DrawCell(const Presenter& p, WINDOW* window, int row, int column, Cell cell) {
    const Pen pen = PenOf(p, cell.attribute);
    const wchar_t text[2] = {GlyphOf(p, cell.character), L'\0'};
    cchar_t shown;
    setcchar(&shown, text, pen.attributes, pen.pair, nullptr);
    // The bottom-right cell answers ERR because the cursor cannot move on
    // from it; the cell is stored all the same.
    mvwadd_wch(window, row, column, &shown);
}

void RingBells(Presenter& p) {
    if (p.shown.bells == p.rungBells) return;
    // Several bells between two paints would sound as one on the PC's
    // speaker too.
    beep();
    p.rungBells = p.shown.bells;
}

bool TooSmall() { return LINES < kRows || COLS < kColumns; }

// A page cut to a smaller terminal would show fields without their rows
// and the menu not at all; the operator is told why instead, and the
// program goes on receiving behind the notice.
void ShowSizeNotice(Presenter& p) {
    if (p.noticeRows == LINES && p.noticeColumns == COLS) return;
    char text[80];
    std::snprintf(text, sizeof text, "QUORVEN needs %dx%d; this terminal is %dx%d", kColumns, kRows, COLS, LINES);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    werase(stdscr);
    clearok(curscr, TRUE);
    // Broken at blanks into as many rows as the terminal has.
    const char* rest = text;
    for (int row = 0; COLS > 0 && row < LINES && *rest != '\0'; ++row) {
        int take = static_cast<int>(std::strlen(rest));
        if (take > COLS) {
            take = COLS;
            while (take > 0 && rest[take] != ' ') --take;
            if (take == 0) take = COLS;
        }
        mvwaddnstr(stdscr, row, 0, rest, take);
        rest += take;
        while (*rest == ' ') ++rest;
    }
    wnoutrefresh(stdscr);
    doupdate();
    p.noticeRows = LINES;
    p.noticeColumns = COLS;
    p.shadow.valid = false;
}

// ---- the direct present ------------------------------------------------
//
// A present of a few changed cells (a telemetry frame changes some forty
// fields) is sent here rather than by curses, for two things curses does
// at every update that a sparse page pays for dearly: it puts the terminal
// back to its plain colours at the end (sgr0, op, setaf, setab) and chooses
// the page's colours again at the start of the next, some 34 bytes; and it
// reaches every cell farther than eight columns from the cursor and away
// from the screen's edges with a full cursor address, where a column
// address is shorter. The bytes are the terminal's own capabilities; the
// cells go into curses' picture of the terminal as well, so it never sends
// them again, and the terminal is left with the colours and the cursor
// curses believes it has. A present of many cells (a scrolled console
// window) is left to curses, which scrolls with the terminal's own region.
constexpr size_t kDirectCellLimit = 256;

std::string Capability(const char* name) {
    const char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? std::string() : std::string(value);
}

// The capabilities the direct present sends, looked up once the screen is
// set up: without any of them every present is left to curses.
struct DirectStrings {
    std::string cursorAddress, home, columnAddress, rowAddress, right, left;
    std::string plain, foreground, background, bold, blink, reverse;
};
DirectStrings Direct;

bool SetUpDirect(const Presenter& p) {
    Direct = DirectStrings{Capability("cup"), Capability("home"), Capability("hpa"), Capability("vpa"), Capability("cuf"),
                           Capability("cub"), Capability("sgr0"), Capability("setaf"), Capability("setab"),
                           Capability("bold"), Capability("blink"), Capability("rev")};
    // Padding ("$<5>") is for tputs to turn into delays, and a terminal
    // whose attributes take a cell of their own needs curses' bookkeeping:
    // both are left to curses.
    for (const std::string* capability :
         {&Direct.cursorAddress, &Direct.home, &Direct.columnAddress, &Direct.rowAddress, &Direct.right, &Direct.left,
          &Direct.plain, &Direct.foreground, &Direct.background, &Direct.bold, &Direct.blink, &Direct.reverse}) {
        if (capability->find("$<") != std::string::npos) return false;
    }
    if (tigetnum("xmc") > 0) return false;
    const bool colours = p.palette != Palette::kNone;
    return !Direct.cursorAddress.empty() && !Direct.plain.empty() && !Direct.bold.empty() &&
           !Direct.blink.empty() && !Direct.reverse.empty() &&
           (!colours || (!Direct.foreground.empty() && !Direct.background.empty()));
}

// The terminal's state after an update of curses: no attributes, grey on
// black where there are colours.
Pen PlainPen(const Presenter& p) {
    if (p.palette == Palette::kNone) return Pen{A_NORMAL, 0, -1, -1};
    return Pen{A_NORMAL, 0, COLOR_WHITE, COLOR_BLACK};
}

bool SamePen(const Pen& a, const Pen& b) {
    return a.attributes == b.attributes && a.foreground == b.foreground && a.background == b.background;
}

std::string Parameterised(const std::string& capability, int first) {
    return capability.empty() ? std::string() : std::string(tiparm(capability.c_str(), first));
}

std::string Parameterised(const std::string& capability, int first, int second) {
    return capability.empty() ? std::string() : std::string(tiparm(capability.c_str(), first, second));
}

class DirectWriter {
public:
    DirectWriter(const Presenter& p, std::string& out, int row, int column)
        : p_(p), out_(out), row_(row), column_(column), pen_(PlainPen(p)) {
        out_.clear();
    }

    void MoveTo(int row, int column) {
        if (row == row_ && column == column_) return;
        std::string best = Parameterised(Direct.cursorAddress, row, column);
        if (row == 0 && column == 0) Consider(best, Direct.home);
        if (row_ >= 0 && row == row_) {
            Consider(best, Parameterised(Direct.columnAddress, column));
            if (column > column_) Consider(best, Parameterised(Direct.right, column - column_));
            if (column < column_) Consider(best, Parameterised(Direct.left, column_ - column));
            if (column > column_ && column - column_ < 4 && WritesOver(column)) return;
        } else if (row_ >= 0 && column == column_) {
            Consider(best, Parameterised(Direct.rowAddress, row));
        }
        out_ += best;
        row_ = row;
        column_ = column;
    }

    void Put(Cell cell) {
        UsePen(PenOf(p_, cell.attribute));
        AppendGlyph(GlyphOf(p_, cell.character));
        // At the last column the cursor stays or wraps, as the terminal
        // has it: the next move is an address.
        if (++column_ >= kColumns) row_ = column_ = -1;
    }

    // Leaves the terminal as curses believes it is.
    void Finish(int row, int column) {
        const Pen plain = PlainPen(p_);
        if (!SamePen(pen_, plain)) {
            if (pen_.attributes != A_NORMAL) Plain();
            UsePen(plain);
        }
        MoveTo(row, column);
    }

private:
    static void Consider(std::string& best, const std::string& other) {
        if (!other.empty() && other.size() < best.size()) best = other;
    }

    // A short gap of cells that the terminal shows in the pen in use is
    // cheaper written again than moved over.
    bool WritesOver(int column) {
        const VideoPage& page = p_.shown.page;
        for (int at = column_; at < column; ++at) {
            const Cell cell = page.cells[row_][at];
            if (!SamePen(PenOf(p_, cell.attribute), pen_) || GlyphOf(p_, cell.character) >= 0x80) return false;
        }
        for (int at = column_; at < column; ++at) AppendGlyph(GlyphOf(p_, page.cells[row_][at].character));
        column_ = column;
        return true;
    }

    void Plain() {
        out_ += Direct.plain;
        pen_ = Pen{A_NORMAL, 0, -1, -1};
    }

    void UsePen(const Pen& pen) {
        if (SamePen(pen, pen_)) return;
        if ((pen_.attributes & ~pen.attributes) != 0) Plain();
        if (pen.foreground >= 0 && pen.foreground != pen_.foreground) out_ += Parameterised(Direct.foreground, pen.foreground);
        if (pen.background >= 0 && pen.background != pen_.background) out_ += Parameterised(Direct.background, pen.background);
        const attr_t added = pen.attributes & ~pen_.attributes;
        if (added & A_BOLD) out_ += Direct.bold;
        if (added & A_BLINK) out_ += Direct.blink;
        if (added & A_REVERSE) out_ += Direct.reverse;
        pen_ = pen;
    }

    // UTF-8, the character type the display chose; ASCII only without it.
    void AppendGlyph(wchar_t glyph) {
        const auto code = static_cast<uint32_t>(glyph);
        if (code < 0x80) {
            out_ += static_cast<char>(code);
        } else if (code < 0x800) {
            out_ += static_cast<char>(0xC0 | (code >> 6));
            out_ += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out_ += static_cast<char>(0xE0 | (code >> 12));
            out_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out_ += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    const Presenter& p_;
    std::string& out_;
    int row_;  // -1: not known
    int column_;
    Pen pen_;
};

void WriteAll(int descriptor, const char* text, size_t length);

// Sends the present's changes itself when it can, and says whether it did.
bool DirectPresent(Presenter& p, bool shadowWasValid) {
    if (!p.directReady || !shadowWasValid || p.changes.cells.size() > kDirectCellLimit) return false;
    for (const CellChange& change : p.changes.cells) {
        // The bottom-right cell would scroll a terminal that wraps at once,
        // and a glyph below the space is a control character to most.
        if (change.row == kRows - 1 && change.column == kColumns - 1) return false;
        if (GlyphOf(p, change.cell.character) < 0x20) return false;
    }
    DirectWriter writer(p, p.direct, p.cursesRow, p.cursesColumn);
    for (const CellChange& change : p.changes.cells) {
        writer.MoveTo(change.row, change.column);
        writer.Put(change.cell);
    }
    writer.Finish(p.cursesRow, p.cursesColumn);
    WriteAll(fileno(p.output), p.direct.data(), p.direct.size());
    return true;
}

void Paint(Presenter& p) {
    if (TooSmall()) {
        ShowSizeNotice(p);
        RingBells(p);
        return;
    }
    if (p.noticeRows != 0) {
        // The whole page comes back over the notice.
        p.noticeRows = 0;
        p.shadow.valid = false;
        clearok(curscr, TRUE);
    }
    const VideoPage& page = p.shown.page;
    const bool shadowWasValid = p.shadow.valid;
    DiffPage(page, p.shadow, p.changes);
    const int cursorRow = page.cursorRow < kRows ? page.cursorRow : kRows - 1;
    const int cursorColumn = page.cursorColumn < kColumns ? page.cursorColumn : kColumns - 1;
    const bool direct = DirectPresent(p, shadowWasValid);
    for (const CellChange& change : p.changes.cells) {
        DrawCell(p, stdscr, change.row, change.column, change.cell);
        // What was sent directly is what the terminal shows, in curses'
        // picture of it too, so curses sends none of it again.
        if (direct) DrawCell(p, curscr, change.row, change.column, change.cell);
    }
    RingBells(p);
    wmove(stdscr, cursorRow, cursorColumn);
    wnoutrefresh(stdscr);
    doupdate();
    p.cursesRow = cursorRow;
    p.cursesColumn = cursorColumn;
}

// Everything the terminal shows is forgotten and sent again.
void Repaint(Presenter& p) {
    p.shadow.valid = false;
    p.noticeRows = 0;
    clearok(curscr, TRUE);
    Paint(p);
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
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(kEscapeDelayMilliseconds);
    wtimeout(stdscr, 0);
    FitToTerminal(p);
    FlowControlOff(p.output);
    if (fileno(p.input) != fileno(p.output)) FlowControlOff(p.input);
    // What curses restores after a shell and after Ctrl-Z.
    def_prog_mode();
    SetUpColours(p);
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
        const int status = wget_wch(stdscr, &character);
        int key = -1;
        if (status == ERR) {
            key = EndTypedInput(p.sequence);
            if (key >= 0) QueueKey(p.handoff, key);
            return;
        }
        if (status == KEY_CODE_YES) {
            if (character == KEY_RESIZE) {
                FitToTerminal(p);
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
    if (ppoll(watched, count, nullptr, &p.waitMask) > 0 && readKeys) {
        // A terminal that hung up reports so for ever, readable or not.
        if ((watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) p.hungUp = true;
    }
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
// with padding are left unsent, as in the direct present.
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
    p.phase = TerminalPhase::kRunning;
    ReportPhase(p.handoff, p.phase);
    TakeSnapshot(p.handoff, p.shown);
    // The shell has written over the screen: nothing of the shadow holds.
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
    if (p.phase == TerminalPhase::kRunning) endwin();
    CloseShellScreen(p);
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
    p.directReady = SetUpDirect(p);
    TakeSnapshot(p.handoff, p.shown);
    Repaint(p);
    for (;;) {
        const TerminalPhase wanted = WantedPhase(p.handoff);
        if (wanted == TerminalPhase::kStopped) break;
        if (wanted == TerminalPhase::kSuspended && p.phase == TerminalPhase::kRunning) LeaveForShell(p);
        if (wanted == TerminalPhase::kRunning && p.phase == TerminalPhase::kSuspended) ComeBackFromShell(p);
        if (p.phase == TerminalPhase::kRunning) {
            if (TakeSnapshot(p.handoff, p.shown)) Paint(p);
            if (!p.inputEnded) ReadKeys(p);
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
