# Sourced by the comparison scripts of bench/.

# install_missing SCRIPT PACKAGE...: installs the Debian packages of the peers that are missing (as root;
# anyone else is told to run the script as root, and the script ends).
install_missing() {
  local script=$1
  shift
  [ $# -gt 0 ] || return 0
  if [ "$(id -u)" != 0 ]; then
    echo "$script: missing $*; run as root to install them" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# start_work SCRIPT: makes a fresh folder for the run's files (`work`, removed when the script ends) the
# current one, and unsets the variables that our tools read options from, so that none of them changes the
# work. fail then ends the script with a message that names it.
start_work() {
  script_name=$1
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
  unset GENPATH PXPATH OBJPATH ABSPATH TEXTPATH ERRORFILE LINKOPTIONS ASMOPTIONS SRECORD || true
}

fail() {
  echo "$script_name: $*" >&2
  exit 1
}
