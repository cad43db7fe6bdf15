#include <QApplication>

#include "Dialogs.h"
#include "Fonts.h"
#include "Progress.h"

// The updater: its one window, which downloads, checks and starts the new
// setup program. It takes no arguments and keeps no settings.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Dialogs::loadQtTexts(); // Qt's own texts in Persian, where installed; the window stays left to right
    Fonts::installFontSubstitutions();
    const std::unique_ptr<Progress> window = Progress::load(QCoreApplication::applicationDirPath());
    if (!window)
        return 0;
    window->show();
    return app.exec();
}
