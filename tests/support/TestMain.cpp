// The test executable's entry: the program's own application object (so an
// error that reaches the event loop shows the error box, as in the program),
// headless unless told otherwise (also when ctest lists the tests at build
// time).

#include <gtest/gtest.h>

#include "app/Application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kx518::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
