#include "tool/picture_text.h"

#include <algorithm>
#include <limits>

namespace tool {

namespace {

// The length of the UTF-8 sequence that starts with byte b (1 for a stray
// continuation byte, which then stays a character of its own).
size_t sequence_length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// The characters of `text`, each as its UTF-8 bytes.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < text.size();) {
    const size_t n =
        std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

std::string joined(const std::vector<std::string>& pieces, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s += pieces[i];
  return trimmed(s);
}

// The lines of `pieces` broken into `n` lines so that the widest is as narrow
// as it can be; the widths of the pieces add up to a line's.
std::vector<std::string> balanced_lines(const std::vector<std::string>& pieces,
                                        const std::vector<double>& widths, size_t n) {
  const size_t count = pieces.size();
  std::vector<double> sum(count + 1, 0);
  for (size_t i = 0; i < count; ++i) sum[i + 1] = sum[i] + widths[i];
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // best[k][i]: the widest line when the first i pieces make k lines.
  std::vector<std::vector<double>> best(n + 1, std::vector<double>(count + 1, kNone));
  std::vector<std::vector<size_t>> cut(n + 1, std::vector<size_t>(count + 1, 0));
  best[0][0] = 0;
  for (size_t k = 1; k <= n; ++k) {
    for (size_t i = k; i <= count; ++i) {
      for (size_t j = k - 1; j < i; ++j) {
        const double w = std::max(best[k - 1][j], sum[i] - sum[j]);
        if (w < best[k][i]) {
          best[k][i] = w;
          cut[k][i] = j;
        }
      }
    }
  }
  std::vector<std::string> lines(n);
  for (size_t k = n, i = count; k > 0; --k) {
    const size_t j = cut[k][i];
    lines[k - 1] = joined(pieces, j, i);
    i = j;
  }
  return lines;
}

double widest(const std::vector<std::string>& lines, double size, const TextMeasure& m) {
  double w = 0;
  for (const auto& l : lines) w = std::max(w, m.width(l, size));
  return w;
}

}  // namespace

double FixedMeasure::width(std::string_view utf8, double size) const {
  return 0.6 * size * static_cast<double>(char_count(utf8));
}

size_t char_count(std::string_view utf8) {
  return characters(utf8).size();
}

std::vector<std::string> text_pieces(std::string_view text) {
  std::vector<std::string> out;
  // A hex code list ("(hex)16 1e ") breaks between its bytes only.
  if (text.substr(0, 5) == "(hex)") {
    size_t i = 0;
    while (i < text.size()) {
      size_t end = text.find(' ', i);
      end = end == std::string_view::npos ? text.size() : end + 1;
      out.emplace_back(text.substr(i, end - i));
      i = end;
    }
    return out;
  }
  std::string open;  // braces waiting for the piece they open
  const auto chars = characters(text);
  for (size_t i = 0; i < chars.size(); ++i) {
    const std::string_view c = chars[i];
    if (c == "{") {
      open += c;
      continue;
    }
    if ((c == "}" || c == " ") && !out.empty() && open.empty()) {
      out.back() += c;
      continue;
    }
    std::string piece = open + std::string(c);
    open.clear();
    if (c == "<") {
      // A legend name runs to its closing bracket.
      while (i + 1 < chars.size() && chars[i] != ">") piece += chars[++i];
    }
    out.push_back(std::move(piece));
  }
  if (!open.empty()) out.push_back(open);
  return out;
}

std::string shorten_text(std::string_view text, double size, double width, const TextMeasure& m) {
  if (m.width(text, size) <= width) return std::string(text);
  const auto chars = characters(text);
  // The longest beginning that fits, found by halving.
  size_t lo = 0, hi = chars.size();
  auto prefix = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += chars[i];
    return trimmed(s) + kEllipsis;
  };
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (m.width(prefix(mid), size) <= width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return prefix(lo);
}

std::vector<std::string> wrap_text(std::string_view text, double size, double width,
                                   const TextMeasure& m) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& piece : text_pieces(text)) {
    const std::string longer = line + piece;
    if (!line.empty() && m.width(trimmed(longer), size) > width) {
      lines.push_back(trimmed(line));
      line = piece;
    } else {
      line = longer;
    }
  }
  if (!trimmed(line).empty()) lines.push_back(trimmed(line));
  return lines;
}

FittedText fit_text(std::string_view text, double box_w, double box_h, const FitLimits& limits,
                    const TextMeasure& m) {
  FittedText out;
  const std::string whole = trimmed(text);
  if (whole.empty() || box_w <= 0 || box_h <= 0) return out;
  const auto pieces = text_pieces(whole);
  constexpr double kRef = 10;  // sizes scale the widths: measured once at this size
  std::vector<double> widths;
  for (const auto& p : pieces) widths.push_back(m.width(p, kRef));
  const double line_ref = m.line_height(kRef);

  const size_t most = std::min<size_t>(std::max(limits.max_lines, 1), pieces.size());
  for (size_t n = 1; n <= most; ++n) {
    auto lines = balanced_lines(pieces, widths, n);
    double size = std::min(limits.max_size, kRef * box_h / (line_ref * static_cast<double>(n)));
    const double w = widest(lines, kRef, m);
    if (w > 0) size = std::min(size, kRef * box_w / w);
    // A measure that does not scale exactly with the size: step down until
    // the lines fit.
    for (int i = 0; i < 8 && widest(lines, size, m) > box_w; ++i) size *= 0.98;
    if (size > out.size + 1e-9) {
      out.size = size;
      out.lines = std::move(lines);
    }
  }
  if (out.size >= limits.min_size && widest(out.lines, out.size, m) <= box_w) return out;

  // Too long for the box: at the smallest size, as many lines as the box
  // holds, the last one taking the rest of the text, shortened.
  out.size = limits.min_size;
  out.lines.clear();
  const size_t room = static_cast<size_t>(std::max(
      1, std::min(limits.max_lines, static_cast<int>(box_h / m.line_height(limits.min_size)))));
  std::string line;
  size_t i = 0;
  for (; i < pieces.size(); ++i) {
    const std::string longer = line + pieces[i];
    if (!line.empty() && m.width(trimmed(longer), out.size) > box_w) {
      if (out.lines.size() + 1 == room) break;
      out.lines.push_back(trimmed(line));
      line = pieces[i];
    } else {
      line = longer;
    }
  }
  if (i < pieces.size()) {
    for (; i < pieces.size(); ++i) line += pieces[i];
    out.lines.push_back(shorten_text(trimmed(line), out.size, box_w, m));
    out.shortened = true;
  } else if (!trimmed(line).empty()) {
    out.lines.push_back(trimmed(line));
  }
  for (auto& l : out.lines) {
    if (m.width(l, out.size) > box_w) {
      l = shorten_text(l, out.size, box_w, m);
      out.shortened = true;
    }
  }
  return out;
}

}  // namespace tool
