#!/usr/bin/env bash
# The documentation site builds without one Doxygen warning (an undocumented function, parameter
# or return value, a broken link or picture counts) into one directory, with every page, the
# search and the motion-profile charts. Usage: docs_site.sh HTML_DIR SITE_COMMAND...
set -euo pipefail
html=$1
shift
"$@"
fail() { echo "docs_site: $*" >&2; exit 1; }
[ -f "$html/index.html" ] || fail "no index.html in $html"
for page in getting_started reference porting kavrilo_tool kavrilo_sim tango_server python_package motion_profiles; do
  [ -f "$html/$page.html" ] || fail "no page $page.html"
  grep -q "href=\"$page.html\"" "$html/index.html" || fail "index.html does not link $page.html"
done
for picture in long-move.png short-move.png; do
  [ "$(head -c 8 "$html/$picture" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "$picture is not a PNG in $html"
  grep -q "src=\"$picture\"" "$html/motion_profiles.html" || fail "motion_profiles.html lacks $picture"
done
[ -f "$html/search/search.js" ] || fail "no search in $html"
grep -q "kavrilo_stop" "$html/search/"*.js || fail "the search does not know kavrilo_stop"
grep -q -- "--relative" "$html/kavrilo_tool.html" || fail "the tool's page lacks move --relative"
echo "docs_site: $(ls "$html"/*.html | wc -l) pages in $html"
