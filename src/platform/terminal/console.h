// The text console: a current window, the cursor, writing in the current
// attribute, clearing, intensity, colours, the bell and a line input, with
// the classic text-mode rules the system assumes.
//
// Positions inside the window count from 1 at its top-left corner. A window
// that does not fit the 80 x 25 screen is ignored. A written character takes
// the current attribute and moves the cursor right; after the window's last
// column the cursor goes to the start of the next line, and from the
// window's last line the window scrolls up by one line, the new line blank in
// the current attribute. BEL sounds the bell, BS moves left (not past column
// 1), CR goes to column 1, LF moves down (scrolling at the bottom); every
// other byte is drawn as its glyph. WriteLn ends a line with CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_string.h"

namespace lirvax {

struct ConsoleWindowRect {
  int left = 1, top = 1, right = 80, bottom = 25;  // screen columns and rows, from 1
};

// Makes the rectangle (screen coordinates, from 1) the current window and
// puts the cursor at its top-left corner; ignored when it does not fit.
void ConsoleWindow(int left, int top, int right, int bottom);
ConsoleWindowRect ConsoleCurrentWindow();

// Cursor relative to the current window (from 1); GotoXY outside the window
// is ignored.
void ConsoleGotoXY(int column, int row);
int ConsoleWhereX();
int ConsoleWhereY();

void ConsoleWrite(TextView text);
void ConsoleWrite(uint8_t c);
void ConsoleWriteLn(TextView text = TextView());
// Writes a number in decimal, without leading blanks or zeros.
void ConsoleWriteNumber(long long value);

void ConsoleClearScreen();  // the window, in the current attribute; cursor to 1,1
void ConsoleClearEol();     // from the cursor to the window's right edge

uint8_t ConsoleAttr();
void ConsoleSetAttr(uint8_t attr);
void ConsoleHighVideo();                     // sets bit 3 of the current attribute
void ConsoleNormVideo();                     // clears bit 3 of the current attribute
void ConsoleTextColor(uint8_t colour);       // bits 0-3 (and blink with 16)
void ConsoleTextBackground(uint8_t colour);  // bits 4-6

void ConsoleBell();

// Reads a line at the cursor with echo; Backspace edits, Enter ends (not
// stored). At most maxLength characters are kept.
std::string ConsoleReadLine(size_t maxLength = 255);

// Resets the console to its start: full window, attribute 0x07, cursor 1,1.
void ConsoleReset();

}  // namespace lirvax
