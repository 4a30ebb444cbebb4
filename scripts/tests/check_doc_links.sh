#!/usr/bin/env bash
# Checks the relative links of the project's Markdown pages: README.md and
# docs/*.md below ROOT, and every Markdown page those pages reach through
# relative links. Each link must name an existing file or folder; a #anchor
# into a Markdown page (or into the page itself) must name one of its headings
# by GitHub's rules (lower case, punctuation dropped, spaces to '-', a repeated
# heading gets -1, -2, ...). Links inside code spans and fenced code blocks
# are text, not links; links with a scheme (https:, mailto:) are not checked.
#
# usage: check_doc_links.sh ROOT
# Prints "FILE:LINE: broken link TARGET (reason)" for each broken link and
# exits 1 when there is one, 0 when every link resolves.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: check_doc_links.sh ROOT (a folder holding README.md)" >&2
  exit 2
fi
root="$(cd "$1" && pwd)"

# Each link of a Markdown file as "LINE<TAB>TARGET": inline links and images
# ("](target)", whose text may start on an earlier line) and reference
# definitions ("[name]: target").
links_of() {
  awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      if (match(line, /^[ \t]*\[[^]]+\]:[ \t]+[^ \t]+/)) {
        def = substr(line, RSTART, RLENGTH)
        sub(/^[ \t]*\[[^]]+\]:[ \t]+/, "", def)
        print NR "\t" def
      }
      while (match(line, /\]\([^) \t]+([ \t]+"[^"]*")?\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        sub(/[ \t].*$/, "", target)
        print NR "\t" target
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}

# The anchors of a Markdown file's headings, one a line, as GitHub makes them.
anchors_of() {
  awk '
    function slug(text,    s, out, i, c) {
      gsub(/`/, "", text)
      # A link in a heading shows its text only.
      while (match(text, /\[[^]]*\]\([^)]*\)/)) {
        s = substr(text, RSTART, RLENGTH)
        sub(/^\[/, "", s)
        sub(/\]\(.*$/, "", s)
        text = substr(text, 1, RSTART - 1) s substr(text, RSTART + RLENGTH)
      }
      text = tolower(text)
      out = ""
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c ~ /[a-z0-9_-]/) out = out c
        else if (c == " ") out = out "-"
        else if (c > "~") out = out c   # bytes of non-ASCII letters are kept
      }
      return out
    }
    function emit(text,    s) {
      s = slug(text)
      if (s in seen) { seen[s]++; print s "-" seen[s] - 1 } else { seen[s] = 1; print s }
    }
    /^[ \t]*(```|~~~)/ { fenced = !fenced; prev = ""; next }
    fenced { next }
    /^#+[ \t]/ {
      text = $0
      sub(/^#+[ \t]+/, "", text)
      sub(/[ \t]+#+[ \t]*$/, "", text)
      sub(/[ \t]+$/, "", text)
      emit(text)
      prev = ""
      next
    }
    /^(=+|-+)[ \t]*$/ && prev != "" && prev !~ /^[ \t]*([-*+|>]|[0-9]+\.)/ {
      text = prev
      sub(/^[ \t]+/, "", text)
      sub(/[ \t]+$/, "", text)
      emit(text)
      prev = ""
      next
    }
    { prev = $0 }' "$1"
}

# Decodes the %XX escapes of a link target (a space is %20).
url_decode() {
  local s="${1//+/%2B}"
  printf '%b' "${s//%/\\x}"
}

broken=0
report() {  # file line target reason
  echo "${1#"$root"/}:$2: broken link $3 ($4)"
  broken=1
}

declare -A queued=() anchors=()
queue=()
enqueue() {
  local f
  f="$(realpath -m "$1")"
  if [ -z "${queued[$f]:-}" ]; then
    queued[$f]=1
    queue+=("$f")
  fi
}

enqueue "$root/README.md"
for page in "$root"/docs/*.md; do
  [ -e "$page" ] && enqueue "$page"
done

i=0
while [ "$i" -lt "${#queue[@]}" ]; do
  file="${queue[$i]}"
  i=$((i + 1))
  if [ ! -f "$file" ]; then
    report "$file" 0 "$file" "page missing"
    continue
  fi
  dir="$(dirname "$file")"
  while IFS=$'\t' read -r line target; do
    target="${target#<}"
    target="${target%>}"
    if [[ "$target" =~ ^[A-Za-z][A-Za-z0-9+.-]*: ]]; then continue; fi
    path="${target%%#*}"
    anchor=""
    [[ "$target" == *"#"* ]] && anchor="${target#*#}"
    if [ -z "$path" ]; then
      dest="$file"
    else
      dest="$(realpath -m "$dir/$(url_decode "$path")")"
      if [ ! -e "$dest" ]; then
        report "$file" "$line" "$target" "no such file"
        continue
      fi
    fi
    if [[ "$dest" == *.md ]] && [ -f "$dest" ]; then
      enqueue "$dest"
      if [ -n "$anchor" ]; then
        [ -n "${anchors[$dest]+set}" ] || anchors[$dest]="$(anchors_of "$dest")"
        if ! grep -qxF -- "$(url_decode "$anchor")" <<<"${anchors[$dest]}"; then
          report "$file" "$line" "$target" "no heading with this anchor in ${dest#"$root"/}"
        fi
      fi
    fi
  done < <(links_of "$file")
done

exit "$broken"
