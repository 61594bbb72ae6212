// QEB-II: the desktop program.
#include "app/run.hpp"

int main(int argc, char** argv) { return qeb::app::run(argc, argv); }
