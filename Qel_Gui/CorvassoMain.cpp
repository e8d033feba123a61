/*
 * Hands the program's arguments to the application class and returns its result.
 */
#include "Qel_Gui.h"

int main(int argc, char** argv) { return CQel_GuiApp::Main(argc, argv); }
