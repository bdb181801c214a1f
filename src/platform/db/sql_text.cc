#include "platform/db/sql_text.h"

#include <cctype>
#include <unordered_map>

#include "platform/common/ascii.h"

namespace kve::db_internal {
namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Offset just past a literal, identifier or comment starting at i, or i when none starts
// there. Unterminated ones run to the end of the text (the engine reports them).
size_t SkipQuoted(std::string_view s, size_t i) {
  const size_t n = s.size();
  const char c = s[i];
  auto closeSimple = [&](size_t from, char q, bool backslash) {
    for (size_t j = from; j < n; ++j) {
      if (backslash && s[j] == '\\') { ++j; continue; }
      if (s[j] == q) {
        if (j + 1 < n && s[j + 1] == q) { ++j; continue; }  // doubled quote
        return j + 1;
      }
    }
    return n;
  };
  if (c == '\'') return closeSimple(i + 1, '\'', false);
  if (c == '"') return closeSimple(i + 1, '"', false);
  if ((c == 'E' || c == 'e') && i + 1 < n && s[i + 1] == '\'' && (i == 0 || !IsIdentChar(s[i - 1])))
    return closeSimple(i + 2, '\'', true);
  if (c == '-' && i + 1 < n && s[i + 1] == '-') {
    const size_t eol = s.find('\n', i);
    return eol == std::string_view::npos ? n : eol + 1;
  }
  if (c == '/' && i + 1 < n && s[i + 1] == '*') {
    int depth = 0;
    for (size_t j = i; j + 1 < n; ++j) {
      if (s[j] == '/' && s[j + 1] == '*') { ++depth; ++j; continue; }
      if (s[j] == '*' && s[j + 1] == '/') {
        ++j;
        if (--depth == 0) return j + 1;
      }
    }
    return n;
  }
  if (c == '$' && (i == 0 || !IsIdentChar(s[i - 1]))) {
    // $tag$ ... $tag$ (tag may be empty); "$1" is a placeholder, not a quote
    size_t j = i + 1;
    if (j < n && IsIdentStart(s[j])) {
      while (j < n && IsIdentChar(s[j]) && s[j] != '$') ++j;
    }
    if (j < n && s[j] == '$') {
      const std::string_view tag = s.substr(i, j - i + 1);
      const size_t end = s.find(tag, j + 1);
      return end == std::string_view::npos ? n : end + tag.size();
    }
  }
  return i;
}

}  // namespace

std::vector<ParamRef> FindParams(std::string_view sql) {
  std::vector<ParamRef> out;
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const size_t skip = SkipQuoted(sql, i);
    if (skip != i) { i = skip; continue; }
    if (sql[i] == ':') {
      if (i + 1 < n && sql[i + 1] == ':') {  // cast: skip "::" and the type name
        i += 2;
        while (i < n && IsIdentChar(sql[i])) ++i;
        continue;
      }
      if (i + 1 < n && IsIdentStart(sql[i + 1])) {
        size_t j = i + 1;
        while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
        out.push_back(ParamRef{std::string(sql.substr(i + 1, j - i - 1)), i, j - i});
        i = j;
        continue;
      }
    }
    ++i;
  }
  return out;
}

std::string NumberParams(std::string_view sql, std::vector<std::string>* order) {
  order->clear();
  std::string out;
  out.reserve(sql.size() + 8);
  size_t at = 0;
  std::unordered_map<std::string, size_t> number;
  for (const ParamRef& p : FindParams(sql)) {
    std::string up = AsciiUppered(p.name);
    auto [it, added] = number.emplace(up, order->size());
    if (added) order->push_back(std::move(up));
    const size_t k = it->second;
    out.append(sql.substr(at, p.pos - at));
    out += '$';
    out += std::to_string(k + 1);
    at = p.pos + p.len;
  }
  out.append(sql.substr(at));
  return out;
}

std::string FirstLine(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size()) {
    size_t eol = sql.find('\n', i);
    if (eol == std::string_view::npos) eol = sql.size();
    std::string_view line = sql.substr(i, eol - i);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    if (!line.empty()) {
      if (line.size() > 80) return std::string(line.substr(0, 77)) + "...";
      return std::string(line);
    }
    i = eol + 1;
  }
  return "(empty statement)";
}

std::string RedactUrl(std::string_view url) {
  std::string out(url);
  // scheme://user:password@host...  and  key=value forms with password=...
  const size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const size_t start = scheme + 3;
    const size_t at = out.find('@', start);
    const size_t slash = out.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  for (size_t p = AsciiUppered(out).find("PASSWORD="); p != std::string::npos;
       p = AsciiUppered(out).find("PASSWORD=", p + 1)) {
    const size_t v = p + 9;
    size_t e = out.find_first_of("& ", v);
    if (e == std::string::npos) e = out.size();
    out.replace(v, e - v, "***");
  }
  return out;
}

}  // namespace kve::db_internal
