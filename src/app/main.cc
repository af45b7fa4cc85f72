#include "app/dirweed_main.h"

int main(int argc, char** argv) { return dirweedMain(argc, argv); }
