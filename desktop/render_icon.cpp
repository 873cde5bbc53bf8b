// Build-time tool: draws the scalable icon as PNG files at the sizes a desktop's icon theme asks
// for, through Qt's own SVG image plugin.
//   render_icon <icon.svg> <outdir> <size>...   writes <outdir>/<size>/velnor.png
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <icon.svg> <outdir> <size>...\n", argv[0]);
    return 2;
  }
  const QString svg = QString::fromLocal8Bit(argv[1]);
  const QString outDir = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLatin1(argv[i]).toInt();
    QImageReader reader(svg, "svg");
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read();
    if (image.isNull()) {
      std::fprintf(stderr, "render_icon: cannot draw %s at %d px: %s (is Qt's SVG image plugin installed?)\n", argv[1],
                   size, qPrintable(reader.errorString()));
      return 1;
    }
    const QString dir = outDir + QLatin1Char('/') + QString::number(size);
    const QString path = dir + QStringLiteral("/velnor.png");
    if (!QDir().mkpath(dir) || !image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
      std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
