#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user gets it: a release build of the source tree
# in a scratch directory, `cpack -G DEB`, then the package's fields and its
# exact file list, its licence and changelog, lintian's verdict where
# lintian is installed, and the programs of a copy unpacked with dpkg-deb -x
# run from an empty directory: --version, --help, and a decode of the
# demonstration pass that finds the satellite files beside the copy itself.
#
#   package_contents.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
for tool in cpack dpkg-deb dpkg-shlibdeps file ninja; do
  command -v "$tool" >/dev/null 2>&1 \
    || { echo "SKIP: $tool is not installed (apt-get install cmake dpkg-dev file ninja-build)"; exit 77; }
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorven-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
build=$scratch/build

# The preset of the package (a release build under /usr) in the scratch
# directory; only what the package holds is built.
(cd "$source_dir" && cmake --preset package -B "$build") > "$scratch/configure.log" 2>&1 \
  || fail "configure failed: $(cat "$scratch/configure.log")"
cmake --build "$build" --target quorven quorven-export quorven-archive quorven-station quorven_manual quorven_changelog \
  > "$scratch/build.log" 2>&1 \
  || fail "build failed: $(tail -30 "$scratch/build.log")"
(cd "$build" && cpack -G DEB) > "$scratch/cpack.log" 2>&1 || fail "cpack failed: $(cat "$scratch/cpack.log")"
debs=("$build"/quorven_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made no single quorven_*.deb: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
[[ $(field Package) == quorven ]] || fail "the package is named $(field Package)"
# The release, then the Debian revision of its packaging.
[[ $version =~ ^([0-9]+\.[0-9]+\.[0-9]+)-[0-9]+$ ]] || fail "the package's version is $version"
release=${BASH_REMATCH[1]}
[[ $deb == */quorven_${version}_$(field Architecture).deb ]] || fail "the package file is named $deb"
[[ $(field Section) == hamradio ]] || fail "the section is $(field Section)"
[[ -n $(field Maintainer) && -n $(field Description) ]] || fail "no maintainer or description"
for program in quorven quorven-export quorven-archive quorven-station; do
  grep -qw -- "$program" <<< "$(field Description)" || fail "the description does not name $program"
done
depends=$(field Depends)
declared=$(tr ',|' '\n\n' <<< "$depends" | awk '{ print $1 }')
for library in libc6 libncursesw6 libstdc++6 libsqlite3-0 libpq5 libcurl4 adduser; do
  grep -qxF -- "$library" <<< "$declared" || fail "Depends does not declare $library: $depends"
done

# Every file, no more and no less (the directories follow from them).
expected=$(sort <<'FILES'
./usr/bin/quorven
./usr/bin/quorven-archive
./usr/bin/quorven-export
./usr/bin/quorven-station
./usr/lib/systemd/system/quorven-station.service
./usr/share/doc/quorven/README.md
./usr/share/doc/quorven/archive-schema.md
./usr/share/doc/quorven/changelog.Debian.gz
./usr/share/doc/quorven/copyright
./usr/share/doc/quorven/performance.md
./usr/share/man/man1/quorven-archive.1.gz
./usr/share/man/man1/quorven-export.1.gz
./usr/share/man/man1/quorven-station.1.gz
./usr/share/man/man1/quorven.1.gz
./usr/share/quorven/DOVE
./usr/share/quorven/DOVE.CFG
./usr/share/quorven/ITMSAT
./usr/share/quorven/ITMSAT.CFG
./usr/share/quorven/IY2SAT
./usr/share/quorven/IY2SAT.CFG
./usr/share/quorven/LUSAT
./usr/share/quorven/LUSAT.CFG
./usr/share/quorven/PACSAT
./usr/share/quorven/PACSAT.CFG
./usr/share/quorven/WEBER
./usr/share/quorven/WEBER.CFG
./usr/share/quorven/demo-pass.kiss
./usr/share/quorven/postgres_cluster.sh
./usr/share/quorven/station.toml
FILES
)
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[[ $listed == "$expected" ]] || fail "the package holds:"$'\n'"$(diff <(echo "$expected") <(echo "$listed"))"
for program in ./usr/bin/quorven ./usr/bin/quorven-station ./usr/share/quorven/postgres_cluster.sh; do
  [[ $(dpkg-deb -c "$deb" | awk -v p="$program" '$6 == p { print $1 }') == -rwxr-xr-x ]] \
    || fail "$program is not an executable for everyone"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"

# The licence in Debian's machine-readable form, its text where Debian keeps
# it; the changelog's latest entry is this package's version.
copyright=$root/usr/share/doc/quorven/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not in the machine-readable form"
grep -qx 'License: GPL-3+' "$copyright" && grep -qF '/usr/share/common-licenses/GPL-3' "$copyright" \
  || fail "the copyright file does not give GPL-3+ with the system's text of it"
# The station's user is made by the postinst, and the unit runs as it.
dpkg-deb -e "$deb" "$scratch/control" || fail "dpkg-deb -e failed"
grep -q 'adduser --system --group .* quorven' "$scratch/control/postinst" \
  || fail "the postinst does not make the quorven user"
unit=$root/usr/lib/systemd/system/quorven-station.service
for line in User=quorven StateDirectory=quorven SupplementaryGroups=dialout Restart=on-failure \
    'ExecStart=/usr/bin/quorven-station --config /etc/quorven/station.toml'; do
  grep -qxF -- "$line" "$unit" || fail "the unit lacks $line"
done
latest=$(gzip -dc "$root/usr/share/doc/quorven/changelog.Debian.gz" | head -1)
[[ $latest == "quorven ($version) "* ]] || fail "the changelog's latest entry is \"$latest\", not $version"

# lintian, where installed, finds no error and no warning; the README's
# Install section lists any warning that has to stay.
if command -v lintian >/dev/null 2>&1; then
  verdict=$(lintian "$deb" 2>&1 | grep -E '^[EW]: ' || true)
  [[ -z $verdict ]] || fail "lintian found:"$'\n'"$verdict"
else
  echo "(lintian is not installed: apt-get install lintian to run it)"
fi
mkdir "$scratch/empty"
cd "$scratch/empty"
# Neither information option opens a device; these name harmless ones all the same.
export QUORVEN_COM1=replay:/dev/null QUORVEN_COM2=replay:/dev/null
unset QUORVEN_SATELLITES

shown=$("$root/usr/bin/quorven" --version) || fail "quorven --version ended with $?"
[[ $shown =~ ^"quorven $release"( \([^$'\n']+\))?$'\n'"QUORVEN 092393a"$ ]] \
  || fail "quorven --version printed: $shown"
usage=$("$root/usr/bin/quorven" --help) || fail "quorven --help ended with $?"
[[ $usage == *"$root/usr/share/quorven"* ]] || fail "the unpacked quorven names no data directory of its own"
usage=$("$root/usr/bin/quorven-export" --help) || fail "quorven-export --help ended with $?"
[[ $usage == "Usage: quorven-export [OPTION]... INPUT"* ]] || fail "quorven-export --help printed: $usage"
[[ $("$root/usr/bin/quorven-export" --version) == "quorven-export $release"* ]] \
  || fail "quorven-export --version does not name $release"

"$root/usr/bin/quorven-export" -o pass.csv "$root/usr/share/quorven/demo-pass.kiss" \
  || fail "the unpacked quorven-export could not decode the demonstration pass from an empty directory"
grep -q '^[0-9]*,,PACSAT,0,Rx D DISC,' pass.csv && grep -q ',DOVE,' pass.csv \
  || fail "the decode of the demonstration pass lacks PACSAT or DOVE: $(head -5 pass.csv)"
[[ $(ls) == pass.csv ]] || fail "the decode left files in the current directory: $(ls)"
echo "PASS: $(basename "$deb"): fields, $(wc -l <<< "$listed") files, the unpacked programs run"
