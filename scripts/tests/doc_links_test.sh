#!/usr/bin/env bash
# The link check against its fixtures: every link of doc-links/good resolves
# (anchors by GitHub's rules, code spans and fenced blocks left alone, a page
# reached through a link checked in turn); doc-links/broken fails and names
# each broken link with its file and line.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
check="$here/check_doc_links.sh"
fail=0

out="$(bash "$check" "$here/doc-links/good" 2>&1)"
rc=$?
if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
  echo "good fixture: expected status 0 and no output, got status $rc:"
  echo "$out"
  fail=1
fi

expected='README.md:3: broken link docs/gone.md (no such file)
README.md:3: broken link docs/b.md#no-such-heading (no heading with this anchor in docs/b.md)
README.md:4: broken link #nope (no heading with this anchor in README.md)
sub/deeper.md:3: broken link ../nowhere.txt (no such file)'
out="$(bash "$check" "$here/doc-links/broken" 2>&1)"
rc=$?
if [ "$rc" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "broken fixture: expected status 1 and these lines:"
  echo "$expected"
  echo "got status $rc:"
  echo "$out"
  fail=1
fi
exit "$fail"
