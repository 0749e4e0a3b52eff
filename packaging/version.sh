# Sourced by the packaging scripts: TESK_VERSION, the one version, set in the CMake project.
TESK_VERSION=$(sed -n 's/^project(Tesk VERSION \([0-9][0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt")
if [ -z "$TESK_VERSION" ]; then
  echo "packaging: no version in CMakeLists.txt's project()" >&2
  exit 1
fi
