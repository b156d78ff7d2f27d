#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("QuarvelUpdate"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("QuarvelUpdate"));
    window.show();
    return application.exec();
}
