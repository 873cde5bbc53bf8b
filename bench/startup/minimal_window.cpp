// The baseline for the start-up benchmark: the smallest Qt Widgets program that maps a window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(290, 145);
  w.show();
  return app.exec();
}
