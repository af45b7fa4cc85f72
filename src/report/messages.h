// Every message that has a coloured and a plain form, in one place; gAnsi
// chooses the form. Progress goes to standard output, the rest to standard
// error.
#ifndef DIRWEED_REPORT_MESSAGES_H_
#define DIRWEED_REPORT_MESSAGES_H_

#include <string>

// The program's version, as the build gives it.
extern const char kVersion[];

// The banner, unless the run is quiet.
void printBanner();
// "Processing PATH" as the DIR list gave the path.
void printProcessing(const char* path);
// "Removing NAME" for an entry that goes.
void printRemoving(const char* name);
// "Restoring NAME" for an entry an undo puts back.
void printRestoring(const char* name);
// "Not found NAME" for a listed name no DIR file held.
void printNotFound(const char* name);
// An older backup was replaced (not said in a quiet run).
void printOverwritten(const char* backup);
// The line that ends a run stopped by a console break.
std::string breakMessage();

#endif  // DIRWEED_REPORT_MESSAGES_H_
