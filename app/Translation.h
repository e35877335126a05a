#pragma once
// The interface's language: Chinese is the language the texts are written
// in, English a translation compiled into the program. Only what the
// operator reads is translated; card data, data files and the saved card log
// stay as they are in either language.

#include <QString>
#include <QStringList>

namespace kx518 {

// Makes the application speak language ("en" or "zh") from now on: texts
// made after this call come out in it. "zh" (or anything unknown) removes
// the English translation. False when the English translation could not be
// loaded, which leaves the interface in Chinese.
bool InstallLanguage(const QString& language);

// The language of this run, from the command line (`--lang`) and the
// settings file, installed. Returns the language chosen.
QString InstallStartLanguage(const QStringList& arguments);

}  // namespace kx518
