; Runs the setup program's WebView2 lookup alone and answers with its exit code: 10 when it finds
; the runtime, 20 when it does not.
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUTFILE}"

!include LogicLib.nsh
!include "../webview2.nsh"

Section
  SetRegView 64
  Call FindWebView2
  ${If} $R0 = 1
    SetErrorLevel 10
  ${Else}
    SetErrorLevel 20
  ${EndIf}
SectionEnd
