/*
 * Turns run-time error numbers into German text from one constant table. FindErrorMessage gives a
 * pointer into that table, which stays valid for the whole run and must not be freed.
 * DefaultErrorText covers the numbers for which the search gives nullptr.
 */
#include "errors/error_messages.h"

#include <array>

#include "platform/text_mode/cp437.h"

namespace tov {
namespace {

constexpr bool kClose = true;

// The size is fixed at 31: one row more does not compile until it is raised, while one row fewer
// compiles and leaves a last row with number 0 and an empty text.
constexpr std::array<ErrorMessage, 31> kErrorMessages = {{
    {5, "Unzulässiger Funktionsaufruf"_cp437, false},
    {6, "Überlauf"_cp437, false},
    {7, "zu wenig Speicher"_cp437, false},
    {9, "INDEX außerhalb des zul. Bereiches"_cp437, false},
    {11, "Division durch Null"_cp437, false},
    {14, "zu wenig Zeichenketten-Speicherplatz"_cp437, false},
    {24, "Zeitüberschreitung am COM-Port"_cp437, false},
    {25, "Drucker nicht bereit!"_cp437, false},
    {27, "Papier zu Ende"_cp437, false},
    {38, "Feld nicht definiert"_cp437, false},
    {50, "FIELD-Überlauf "_cp437, false},  // the trailing blank belongs to it
    {51, "interner Fehler"_cp437, false},
    {52, "Dateiname oder Nummer unzulässig"_cp437, false},
    {53, "Datei nicht gefunden"_cp437, false},
    {55, "Datei bereits geöffnet"_cp437, kClose},
    {57, "Gerätefehler bei Ein- Ausgabe"_cp437, false},
    {58, "Datei existiert bereits"_cp437, false},
    {59, "Ungültige Datensatzlänge"_cp437, false},
    {61, "Datenträger voll"_cp437, false},
    {62, "Eingabe nach Dateiende!"_cp437, kClose},
    {63, "ungültige Datensatznummer"_cp437, false},
    {64, "ungültiger Dateiname"_cp437, false},
    {67, "zu viele Dateien"_cp437, false},
    {68, "Gerät nicht verfügbar"_cp437, false},
    {69, "Komunikationspuffer-Überlauf"_cp437, false},
    {70, "Zugriff verweigert"_cp437, false},
    {71, "Datenträger nicht bereit"_cp437, false},
    {72, "Datenträger-Fehler"_cp437, false},
    {75, "Pfad- Zugriffsfehler"_cp437, false},
    {76, "Pfad nicht gefunden!"_cp437, false},
    {201, "Stack übergelaufen! Neu starten"_cp437, false},
}};

}  // namespace

std::span<const ErrorMessage> ErrorMessages() { return kErrorMessages; }

const ErrorMessage* FindErrorMessage(int number) {
  // The first match wins, so a second row with the same number would never be found. 53 stops at
  // its row; 54 passes every row and gives nullptr.
  for (const ErrorMessage& row : kErrorMessages)
    if (row.number == number) return &row;
  return nullptr;
}

// 54 gives "Fehler Nr: 54"; these characters are all ASCII, so they need no conversion to CP437.
std::string DefaultErrorText(int number) { return "Fehler Nr: " + std::to_string(number); }

}  // namespace tov
