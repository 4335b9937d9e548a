// reelconv: converts lists of recordings (.sdv) and MP4 files to AVI files
// through libkinoxa.so, which it loads from its own folder.
#include <QApplication>

#include "apps/converter/reelconv_dlg.h"

// The application: runs the converter's dialog modally.
class CLS_ReelconvApp : public QApplication {
public:
    CLS_ReelconvApp(int &argc, char **argv) : QApplication(argc, argv) {}
    int InitInstance() {
        CLS_ReelconvDlg dlg;
        dlg.exec();
        return 0;
    }
};

int main(int argc, char **argv) {
    CLS_ReelconvApp app(argc, argv);
    return app.InitInstance();
}
