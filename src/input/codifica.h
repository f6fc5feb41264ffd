// The encoding a GPX file declares: other spellings of the parser's own encodings, and the
// legacy encodings it does not know, decoded through the system's conversion tables (iconv).
// Used by the GPX reader only.
#pragma once

#include <expat.h>

#include <optional>
#include <string>
#include <string_view>

#include "modello/record.h"

namespace gpxnotes {

// The name as XML software compares encoding names: ASCII lower case, without '-', '_' and
// spaces ("UTF_8" -> "utf8", "ISO8859-1" -> "iso88591").
std::string chiave_codifica(std::string_view nome);

// To be called before the first bytes are parsed, with the first bytes read. When the XML
// declaration at their start names UTF-8 or UTF-16 in a spelling the parser does not know
// itself (utf8, UTF_16LE, ...) and the bytes have that form, the parser is told to use its
// own decoder, exactly as if the name had been spelt its way. Otherwise nothing changes.
void ridichiara_codifica(XML_Parser parser, std::string_view inizio);

// To be called with the first bytes read, before they are parsed. Throws errore_conversione
// "err_encoding_detected" (fields file, codifica) when their layout shows an encoding the
// parser cannot read: UTF-32 or UCS-4 in any of the four byte orders (with or without a
// byte-order mark), EBCDIC ("<?xm" or "<gpx" in its bytes), UTF-7 by its byte-order mark or
// by the name its XML declaration gives. Throws "err_encoding_bom" (file, bom, codifica) when
// they begin with the byte-order mark of UTF-8 or UTF-16 and the XML declaration names
// another encoding. Otherwise does nothing.
void controlla_inizio(std::string_view inizio, const std::string& nome_file);

// Describes in `info` the declared encoding `nome`, which the parser does not know itself:
// single-byte encodings, and multi-byte ones whose first byte fixes the length of a
// sequence (Shift_JIS, EUC-JP, GBK, Big5, Big5-HKSCS, EUC-KR and their aliases), through
// iconv. Throws errore_conversione "err_encoding" (fields file, codifica) when the encoding
// cannot be decoded that way, which is any such encoding where the program is built without
// iconv. A sequence that is valid in the encoding but stands for what the parser cannot take
// (a character beyond U+FFFF, or two characters) is refused when it is met, and
// "err_encoding_char" (file, codifica, byte) is put into `errore_carattere` unless it
// already holds an error; the object must outlive the parser.
void descrivi_codifica(std::string_view nome, const std::string& nome_file,
                       std::optional<errore_conversione>& errore_carattere, XML_Encoding& info);

}  // namespace gpxnotes
