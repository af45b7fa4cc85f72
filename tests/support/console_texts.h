// What the binary prints on standard error before anything else, in its
// plain form: the console probe's answer when there is no terminal that
// interprets escape sequences, and the banner.
#ifndef DIRWEED_SUPPORT_CONSOLE_TEXTS_H_
#define DIRWEED_SUPPORT_CONSOLE_TEXTS_H_

const char kNoAnsi[] = "\nNo ANSI.SYS Type driver Detected\n";
const char kPlainBanner[] = "DIRWEED for PCBoard, Version " DIRWEED_VERSION "\n"
                            "The Quiet Harbor BBS (410) 555-0147\n"
                            "Tidy file areas since 1991.\n\n";

#endif  // DIRWEED_SUPPORT_CONSOLE_TEXTS_H_
