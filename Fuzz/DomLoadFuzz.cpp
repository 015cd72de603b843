// Loads arbitrary text into a document; whatever loads must serialize into text that loads
// again to the same serialization (the serializer never writes what the parser refuses).
#include "xmldom/Dom.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty())
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
  xmldom::Ref<xmldom::Document> d = xmldom::Document::create();
  if (!d->loadXML(text))
    return 0;
  std::u16string once = d->xml();
  xmldom::Ref<xmldom::Document> again = xmldom::Document::create();
  if (!again->loadXML(once))
    std::abort();
  std::u16string twice = again->xml();
  xmldom::Ref<xmldom::Document> third = xmldom::Document::create();
  if (!third->loadXML(twice) || third->xml() != twice)
    std::abort();
  return 0;
}
