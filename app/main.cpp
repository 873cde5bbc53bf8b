#include "app/Velnor.h"

int main(int argc, char** argv) { return app::RunVelnor(argc, argv); }
