// The listing file: a paged report of the assembled lines with their line numbers, location, object code
// and source text, written as "<base>.LST" after the object or absolute file when a listing option is
// given.
//
// The listing is made from the listing records (listrec.h) after the whole file has been read: the control
// records of LLEN, PLEN, NOPAGE, PAGE and SPC are applied in order, and every listed source line becomes one
// line of the report, continued on further lines while its object code does not fit the code column.
//
//   Abs. Rel.   Loc    Obj. code   Source line
//   ---- ----   ------ ---------   -----------
//       2    2  a001000 8612        LDAA #$12
//
// Columns (from 0): 0-4 the absolute line number, 5-9 the line number in its own source, 10 the origin
// mark, 12 "a" for an absolute location, 13-18 the location, 20-29 the object code, 31 "+" for expanded
// lines, the source text from 32 on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "asmtypes.h"

struct ListingRecord;
struct ListingWriter;
struct FormattedCodeItem;

// The kernel's writers of the debug listing and the listing file, used unless another is installed
// (SetListingWriter).
const ListingWriter &KernelListingWriter();

// Writes "<base>.LST" from the listing records (when the assembly was not aborted and a listing file is
// wanted); the writer of KernelListingWriter.
void WriteListingFile(const char *inputPath);

// The listing text of a code item when the target gives none: the item's bytes (the code word and the
// extension word) as hexadecimal digits with the bytes that a fix-up fills shown as "x", its address and
// whether that is absolute.
FormattedCodeItem FormatItemBytes(const CodeItem &item);

// The page formatter: counts the lines it writes and starts a page (form feed except before the first,
// then the header lines) when the current page is full.
class ListingPager {
public:
  explicit ListingPager(std::string &out) : out_(out) {}

  // Starts a page: the configured page length takes effect, a form feed unless it is the first page, then
  // the header lines.
  void StartPage();
  // Writes a newline; answers whether it started a new page.
  bool Newline();
  void Write(std::string_view text) { out_.append(text); }
  // Applies one record: control records change the settings (with `printing`, PAGE starts a page and SPC
  // writes blank lines); answers true for a listed source-line record, which the caller formats.
  bool Apply(const ListingRecord &record, bool printing);

  int32_t lineWidth = 132;
  int32_t configuredLength = 70;
  int32_t currentLength = 70;
  int32_t lineInPage = 0;
  int32_t pages = 0;

private:
  std::string &out_;
  bool inPageStart_ = false;
};

// The object-code column of a line and its continuations: the texts of the line's code items joined, with
// single bytes packed in pairs. The collection buffer keeps its room from line to line and stops taking
// items when it would grow beyond 32000 characters.
class CodeColumn {
public:
  void Clear() { text_.clear(); }
  // Appends an item's text (a blank is added after its last byte when the text has none); false when the
  // buffer is full and the item was not taken.
  bool Add(std::string_view itemText);
  const std::string &Text() const { return text_; }
  int32_t Room() const { return room_; }

private:
  std::string text_;
  int32_t room_ = 0;
};

// Formats one source line (a head record and the continuation records after it) and writes it with the
// pager: the line, then a continuation line for every further 10 characters of object code.
void FormatListingGroup(const ListingRecord &head, ListingPager &pager, CodeColumn &column);
