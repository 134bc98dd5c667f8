#ifndef TAVROSA_INTERFACE_XML_TEXT_H
#define TAVROSA_INTERFACE_XML_TEXT_H

// Text forms of the XML scene writer: caller texts escaped so that they cannot change the file's
// structure, the check that a parameter name can be an element name, and numbers in the short
// general form that read back to the value written.

#include <string>

namespace tavrosa {
namespace xmlText {

// The text as XML attribute content: & < > " ' as entities; tab, line feed and carriage return as
// character references, so attribute normalisation keeps them; other control characters and bytes
// that are not UTF-8 become U+FFFD, which XML cannot otherwise carry.
std::string escape(const std::string& s);

// Whether the UTF-8 text is an XML name that every common parser reads, usable as an element
// name: ASCII letters, digits and "_:.-", and the letters of the main alphabets that XML allowed
// before its fifth edition (Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic, kana, CJK, Hangul).
bool isName(const std::string& s);

// The shortest text of the general (%g) form with at least six significant digits that reads
// back as the same value: "1", "0.5", "1e-07", "1.25e+06", "1234.5678".
std::string number(float v);
std::string number(double v);
// A float parameter is held as a double, but is mostly a float widened: a value that is exactly
// a float is written as that float ("0.8" for 0.8f, not "0.800000011920929"), any other as the
// double it is.
std::string floatParameter(double v);
// Six significant digits only (%g): for values that carry no more, such as converted colours.
std::string number6(float v);

} // namespace xmlText
} // namespace tavrosa

#endif
