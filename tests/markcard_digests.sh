# Sourced by the system tests of markcard's reports:
#   markcard_digests MARKCARD
# sets and exports MARKCARD_DIGESTS to "yes", or to "no" for a build without
# a digest library, whose reports have none; that is then what is checked.
# The emulator array runs the programs of a cross build.
markcard_digests() {
  MARKCARD_DIGESTS=yes
  if "${emulator[@]}" "$1" --version | grep -q '^SHA-256 digests: none'; then
    MARKCARD_DIGESTS=no
  fi
  export MARKCARD_DIGESTS
}
