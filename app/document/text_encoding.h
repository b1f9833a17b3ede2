#pragma once

#include <QByteArray>
#include <QString>

namespace document {

// Decodes the bytes of a configuration file. The encoding is detected as YAML does: a byte order
// mark (UTF-8, UTF-16 or UTF-32, either byte order), or else the pattern of zero bytes that a
// leading ASCII character leaves in UTF-16 and UTF-32; anything else is UTF-8. The mark is not
// part of the text. Throws std::runtime_error naming the encoding when the bytes are not valid
// in it.
QString decodeConfigBytes(const QByteArray& bytes);

}  // namespace document
