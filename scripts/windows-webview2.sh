#!/usr/bin/env bash
# Restores the WebView2 SDK at its pinned version into FOLDER with the .NET client. Prints the
# SDK's native folder (include/ and x64/WebView2Loader.dll) on standard output, or nothing and
# a one-line reason on standard error when it cannot be had. A second run asks no registry.
#   scripts/windows-webview2.sh FOLDER
set -uo pipefail
WEBVIEW2_VERSION=1.0.2903.40
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath -m "$1")
native="$folder/microsoft.web.webview2/$WEBVIEW2_VERSION/build/native"
if [ -f "$native/include/WebView2.h" ] && [ -f "$native/x64/WebView2Loader.dll" ]; then
  echo "$native"
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  echo "the WebView2 shell (orvel.exe) is not built: no .NET client (dotnet) to restore the WebView2 SDK" >&2
  exit 0
fi
project="$folder/restore"
mkdir -p "$project"
cp "$root/cmake/windows/webview2/webview2-sdk.csproj" "$project/"
if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
  dotnet restore "$project/webview2-sdk.csproj" --packages "$folder" \
  -p:WebView2Version="$WEBVIEW2_VERSION" >"$project/restore.log" 2>&1 ||
  [ ! -f "$native/include/WebView2.h" ]; then
  echo "the WebView2 shell (orvel.exe) is not built: dotnet restore of Microsoft.Web.WebView2 $WEBVIEW2_VERSION failed ($project/restore.log)" >&2
  exit 0
fi
echo "$native"
