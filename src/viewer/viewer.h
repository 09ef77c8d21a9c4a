// The two file viewers of the main menu: a text file line by line
// (ViewAsciiFile, entry 6) and any file as bytes in hexadecimal and as
// characters (ViewBinaryFile, entry 7).
//
// Each viewer lets the operator pick a file with the file picker, shows it
// until Esc, and picks again; leaving the picker without a file returns to
// the menu. Neither reports a file error: a file that cannot be opened or
// read is shown as an empty file.
//
// The screen header, the message texts and the last key read are the
// session's (session/), below the viewers.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace lirvax {

// Messages of the catalogue the viewers show.
inline constexpr int kViewAsciiTitleMessage = 8;   // " VISUALISATION D'UN FICHIER ASCII "
inline constexpr int kViewBinaryTitleMessage = 9;  // " VISUALISATION D'UN FICHIER BINAIRE "
inline constexpr int kCursorLineMessage = 48;      // "Curseur sur la ligne : "
inline constexpr int kFileToViewMessage = 49;      // "Entrer le nom du fichier à visualiser "
inline constexpr int kCursorPositionMessage = 50;  // "Curseur en position "
inline constexpr int kFileLabelMessage = 53;       // "Fichier : "
inline constexpr int kEscToQuitMessage = 54;       // "Presser <Ech.> pour quitter"
inline constexpr int kEndOfFileMessage = 61;       // "==== Fin de fichier ===="

// F5 in the text viewer: the program shown restarted from the cursor's
// line and sent. The sending is the transfers', which stand beside the
// viewers and may not be included by them: the shell hands it down at
// start-up as a function pointer, as it hands the parameter screen its
// interpreter. Without it F5 does nothing.
inline constexpr uint8_t kScanRestart = 0x3F;  // F5
struct ViewerRestart {
  // Shows the restart of the program name at line, sends it if the
  // operator confirms, and gives the screen back as it found it.
  void (*fromLine)(TextView name, int64_t line) = nullptr;
};
void SetViewerRestart(const ViewerRestart& restart);

// Menu entry 6: sets the open mode for existing files to read-only, draws
// the header, then picks text files (Settings.ViewAsciiSpec, which takes the
// picker's final specification) and shows each with ShowAsciiFile until the
// operator leaves the picker without a file.
void ViewAsciiFile();

// Menu entry 7: the same with Settings.ViewBinarySpec and ShowBinaryFile.
void ViewBinaryFile();

// Shows one text file below the picker's rows (the separator on row 8, the
// lines on rows 9 to 23, the status on rows 5 and 6) until Esc. name is
// opened with its trailing blanks ignored and shown as given.
void ShowAsciiFile(TextView name);

// Shows one file as bytes (the separator on row 8, sixteen rows of sixteen
// bytes on rows 9 to 24, the status on rows 5 and 6) until Esc.
void ShowBinaryFile(TextView name);

}  // namespace lirvax
