#!/usr/bin/env bash
# A markcard report of every kind of record, with a source path that needs
# escaping, held against the DFXML schema, and read back through a real XML
# parser to see that the escaped texts and the project's own elements come
# out as written. Where the reference copy of the schema lies beside the
# source tree, the repository's copy must be the same, file for file.
#   report_schema_test.sh REPORT_SAMPLE SCHEMA_DIR [REFERENCE_DIR]
set -euo pipefail
sample=$1
schema_dir=$2
reference_dir=${3:-}

# shellcheck source=tests/require_tools.sh
source "$(dirname "${BASH_SOURCE[0]}")/require_tools.sh"
require_tools "libxml2-utils" xmllint
if [ ! -f "$schema_dir/dfxml.xsd" ]; then
  echo "FAILED: no DFXML schema at $schema_dir"
  exit 1
fi
# A copy of the sources alone has no reference beside it: the copy in the
# repository is then the only one there is, and the validation goes on.
if [ -n "$reference_dir" ] && [ -d "$reference_dir" ]; then
  for file in dfxml.xsd ref/dc.xsd ref/xml.xsd LICENSE.md; do
    if ! cmp -s "$schema_dir/$file" "$reference_dir/$file"; then
      echo "FAILED: $schema_dir/$file is not the reference's $reference_dir/$file"
      exit 1
    fi
  done
  echo "the schema in $schema_dir is the reference's, file for file"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
report=$scratch/report.xml
read -ra emulator <<< "${CARVE_EMULATOR:-}"
"${emulator[@]}" "$sample" "$report"

if ! xmllint --noout --nonet --schema "$schema_dir/dfxml.xsd" "$report" 2> "$scratch/lint.log"; then
  cat "$scratch/lint.log"
  echo "FAILED: the report does not validate against the DFXML schema"
  exit 1
fi

failures=0
expect() {
  local what=$1 xpath=$2 expected=$3 actual
  actual=$(xmllint --nonet --xpath "$xpath" "$report" 2> /dev/null || true)
  if [ "$actual" != "$expected" ]; then
    echo "FAILED: $what: expected [$expected], got [$actual]"
    failures=$((failures + 1))
  fi
}
dfxml='*[local-name()="dfxml"]'
el() { echo "*[local-name()=\"$1\"]"; }
expect "source path as an XML parser reads it" \
  "string(/$dfxml/$(el source)/$(el image_filename))" "card <1> & \"2\" 'x'.img\\xFF"
expect "the source path's exact bytes" \
  "string(/$dfxml/$(el source)/$(el image_filename)/@*[local-name()='bytes_hex'])" \
  "$(printf '%s' "card <1> & \"2\" 'x'.img" | od -An -tx1 | tr -d ' \n')ff"
expect "image size" "string(/$dfxml/$(el source)/@*[local-name()='image_size'])" 1048576
expect "pieces" "count(/$dfxml/$(el fileobject))" 10
expect "the filled run" "count(//$(el byte_run)[@fill='0'])" 1
expect "digests" "count(//$(el hashdigest)[@type='sha256'])" 2
expect "image lengths" "count(//$(el fileobject)/*[local-name()='image_length'])" 7
expect "why an image is incomplete" "string(//$(el fileobject)/*[local-name()='incomplete']/@reason)" broken
expect "where it is cut short" "string(//$(el fileobject)/*[local-name()='incomplete']/@offset)" 45000
expect "the incomplete element's namespace" \
  "string(namespace-uri(//$(el fileobject)/*[local-name()='incomplete']))" "urn:x-jpegcarve:markcard:1"
expect "multi-picture files followed" "string(//*[local-name()='multi_picture']/@images)" 2
expect "an unsound index" "count(//*[local-name()='multi_picture'][@index='unsound'])" 1
expect "a reassembled photo's fragments, in order, anywhere" \
  "string(//$(el fileobject)[*[local-name()='reassembled']]/$(el byte_runs)/$(el byte_run)[2]/@img_offset)" 16384
expect "the piece it replaces" "string(//*[local-name()='reassembled']/@replaces)" 0002/40000.jpg
expect "a photo with more than one proven continuation" \
  "string(/$dfxml/*[local-name()='ambiguous_join']/@candidates)" "8192 65536"
expect "pieces that hold the same photo" \
  "count(/$dfxml/*[local-name()='same_photo']/*[local-name()='piece'])" 3
expect "a piece that holds the same photo, its name with markup characters" \
  "string(/$dfxml/*[local-name()='same_photo']/*[local-name()='piece'][3])" "0002/IMG_1 (2) & <x>.JPG"
expect "false starts" "string(/$dfxml/*[local-name()='false_starts'])" 3
expect "false starts before a piece" "string(//*[local-name()='false_starts_before'])" 2
expect "name with markup characters" "string(/$dfxml/$(el fileobject)[4]/$(el filename))" \
  "0002/café & <x>\\x01.jpg"
expect "a CR as an XML parser reads it" "string(/$dfxml/$(el fileobject)[3]/$(el filename))" \
  "0001/20000
.jpg"
expect "the exact bytes of a name with a CR" \
  "string(/$dfxml/$(el fileobject)[3]/$(el filename)/@*[local-name()='bytes_hex'])" \
  "$(printf '0001/20000\r.jpg' | od -An -tx1 | tr -d ' \n')"
expect "an original file's path, in DFXML's own record of it" \
  "string(/$dfxml/$(el fileobject)/*[local-name()='original']/$(el fileobject)/$(el filename))" \
  "DCIM/100CANON/\\xE5MG_1234 <&>.JPG"
expect "the original's modification time" \
  "string(//*[local-name()='original']/$(el fileobject)/$(el mtime))" 2020-01-24T23:11:53Z
expect "a deleted original" "string(//*[local-name()='original']/$(el fileobject)/$(el alloc))" 0
expect "the kind of record" "string(//*[local-name()='original']/@record)" deleted
expect "two records that fit" "string(//*[local-name()='original_ambiguous']/@records)" 2
expect "wall clock" "string(//$(el rusage)/$(el clocktime))" 2.500000
expect "unreadable ranges" "count(/$dfxml/*[local-name()='unreadable'])" 2
expect "resumes" "string(/$dfxml/*[local-name()='resumed']/@count)" 2
expect "how the run ended" "string(/$dfxml/*[local-name()='run_end'])" finished
expect "project namespace" \
  "string(namespace-uri(/$dfxml/*[local-name()='run_end']))" "urn:x-jpegcarve:markcard:1"
if [ "$failures" -ne 0 ]; then
  cat "$report"
  exit 1
fi
echo "report validates and reads back"
