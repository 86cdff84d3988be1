#include "tray/CheckerApp.h"

int main(int argc, char* argv[])
{
    return CCheckerApp().Run(argc, argv);
}
