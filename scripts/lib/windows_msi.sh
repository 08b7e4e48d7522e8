# The Windows installer: packaging/kavesh.wxs built by wixl in the folder of
# the ZIP's files, then given the rows wixl cannot write, by msibuild.

# Makes MSI from the programs and README in FOLDER (bin/, README.txt), as VERSION.
make_windows_msi() {
  local folder=$1 version=$2 msi=$3
  local repo
  repo=$(pwd)
  (cd "$folder" && wixl -a x64 -D VERSION="$version" -o "$msi" "$repo/packaging/kavesh.wxs" 2>/dev/null)
  # Uninstalling removes the ports' lock file from ProgramData
  # (InstallMode 2: on removal only), through the component PortsLock.
  local table
  table=$(mktemp -d)
  printf '%s\n' $'FileKey\tComponent_\tFileName\tDirProperty\tInstallMode' \
    $'s72\ts72\tL255\ts72\ti2' $'RemoveFile\tFileKey' \
    $'PortsLock\tPortsLock\tkavesh-device-ports.lock\tCommonAppDataFolder\t2' >"$table/RemoveFile.idt"
  msibuild "$msi" -i "$table/RemoveFile.idt"
  rm -rf "$table"
}
