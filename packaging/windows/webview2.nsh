; Whether the WebView2 runtime is installed, as its installers record it: a version in the "pv"
; value of its client key, machine-wide or for the current user. "0.0.0.0" is what an uninstall
; leaves behind. Shared by the setup program and its check under Wine.

!define WEBVIEW2_KEY "SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

; 1 in $R0 when a WebView2 runtime is installed for the machine or for this user.
Function FindWebView2
  StrCpy $R0 0
  ; The runtime's updater is a 32-bit program: its machine-wide key lives in the 32-bit view.
  SetRegView 32
  ReadRegStr $R1 HKLM "${WEBVIEW2_KEY}" "pv"
  SetRegView 64
  ${If} $R1 == ""
  ${OrIf} $R1 == "0.0.0.0"
    ReadRegStr $R1 HKLM "${WEBVIEW2_KEY}" "pv"
  ${EndIf}
  ${If} $R1 == ""
  ${OrIf} $R1 == "0.0.0.0"
    ReadRegStr $R1 HKCU "${WEBVIEW2_KEY}" "pv"
  ${EndIf}
  ${If} $R1 != ""
  ${AndIf} $R1 != "0.0.0.0"
    StrCpy $R0 1
  ${EndIf}
FunctionEnd
