// The program's entry: the application's entry steps, then the run, which ends the process.
#include "app/app_run.h"

int main(int argc, char **argv) { return app_main(argc, argv); }
