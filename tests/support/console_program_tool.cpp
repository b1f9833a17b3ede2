// A console program for the tests of how the app runs one (the service binary's stand-in):
//   console_program_tool version        prints a banner and the version 13, with CRLF line ends
//   console_program_tool bytes HEX      writes the bytes HEX to standard output as they are
//   console_program_tool console-window prints "window" when it has a console window, else "none"
//   console_program_tool ARGS...        prints each argument's UTF-8 in hex, one per line
// Hex keeps the arguments' check independent of the code page the output is read in.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

void write(const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef _WIN32
  // The bytes as they are: in the C runtime's text mode every "\n" would go out as "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  QCoreApplication app(argc, argv);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the bytes as written: no \n -> \r\n
#endif
  const QStringList args = app.arguments().mid(1);  // Unicode on every system
  const QString mode = args.value(0);
  if (mode == QStringLiteral("version")) {
    write("Tessarine service\r\n13\r\n\r\n");
  } else if (mode == QStringLiteral("bytes")) {
    write(QByteArray::fromHex(args.value(1).toLatin1()));
  } else if (mode == QStringLiteral("console-window")) {
#ifdef _WIN32
    write(GetConsoleWindow() ? "window" : "none");
#else
    write("none");
#endif
  } else {
    for (const QString& argument : args) write(argument.toUtf8().toHex() + '\n');
  }
  std::fflush(stdout);
  return 0;
}
