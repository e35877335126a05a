// Program entry: the main window and its event loop. Nothing is sent to the
// device until the operator opens the port.

#include "app/Application.h"
#include "app/Unit1.h"

int main(int argc, char* argv[]) {
    kx518::Application app(argc, argv);
    TForm1 form;
    form.show();
    return app.exec();
}
