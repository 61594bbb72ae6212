// QEB-II: the desktop program.
#include "shell/run.hpp"

int main(int argc, char** argv) { return qeb::shell::run(argc, argv); }
