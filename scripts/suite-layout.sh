# Sourced by scripts/prepare-workdir and scripts/prepare-PROGRAM: where the suite's files are,
# from where the sourcing script lies. The same scripts run from a source checkout (scripts/run,
# the tests) and installed, from PREFIX/lib/vending-suite (the installed programs' first start):
#   suite_data     the installation data, one folder per program (data/, or PREFIX/share/vending-suite/data)
#   suite_bin      the programs and tools (build/bin, or PREFIX/bin)
#   suite_samples  the sample audit files a Tarsino folder is given: the demo month of audits
#                  Morvello's demo database is imported from (the tests' files stay in the tests)
#   suite_install  the installed suite's installation file (Kestrix's Install.ini, kept in the
#                  system's configuration folder), empty in a source checkout, where data/ has it
suite_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "$(basename "$suite_here")" = vending-suite ] && [ -d "$suite_here/../../share/vending-suite/data" ]; then
  suite_prefix="$(cd "$suite_here/../.." && pwd)"
  suite_data="$suite_prefix/share/vending-suite/data"
  suite_bin="$suite_prefix/bin"
  # PREFIX/etc, and /etc for the prefix /usr (also below a staging root: STAGE/usr gives STAGE/etc).
  if [ "$(basename "$suite_prefix")" = usr ]; then
    suite_etc="$(dirname "$suite_prefix")"
    suite_etc="${suite_etc%/}/etc"
  else
    suite_etc="$suite_prefix/etc"
  fi
  suite_install="$suite_etc/vending-suite/Install.ini"
else
  suite_root="$(cd "$suite_here/.." && pwd)"
  suite_data="$suite_root/data"
  suite_bin="${SUITE_BUILD_DIR:-$suite_root/build}/bin"
  suite_install=""
fi
suite_samples=("$suite_data/morvello-demo"/*.txt)
