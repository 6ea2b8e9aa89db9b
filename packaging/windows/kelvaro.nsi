; The per-user installer: no administrator rights, a Start-menu entry, an uninstaller.
; makensis -DVERSION=1.0.0.1 -DBUILD=<folder with the programs> -DOUTFILE=<setup.exe> kelvaro.nsi
; A 64-bit installer for 64-bit programs (and one that Wine without 32-bit support runs too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

Name "Kelvaro ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kelvaro"
InstallDirRegKey HKCU "Software\Kelvaro" "InstallDir"
Icon "${SOURCE}\res\kelvaro.ico"
UninstallIcon "${SOURCE}\res\kelvaro.ico"

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Kelvaro"
VIAddVersionKey "FileDescription" "Kelvaro Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvaro"

Section "Kelvaro"
    SetShellVarContext current
    ; %LOCALAPPDATA%\Programs is made for us on a fresh account: the uninstaller takes it away
    ; again (only while it is empty), but never one that was there before.
    StrCmp "$INSTDIR" "$LOCALAPPDATA\Programs\Kelvaro" 0 programs_done
    IfFileExists "$LOCALAPPDATA\Programs\*.*" programs_done
    WriteRegDWORD HKCU "Software\Kelvaro" "MadeProgramsFolder" 1
programs_done:
    SetOutPath "$INSTDIR"
    File "${BUILD}\Kelvaro.exe"
    File "${BUILD}\kelvaro-sort.exe"
    File "${BUILD}\README.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    CreateShortCut "$SMPROGRAMS\Kelvaro.lnk" "$INSTDIR\Kelvaro.exe"
    WriteRegStr HKCU "Software\Kelvaro" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kelvaro"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kelvaro.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\Kelvaro.lnk"
    Delete "$INSTDIR\Kelvaro.exe"
    Delete "$INSTDIR\kelvaro-sort.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    ReadRegDWORD $0 HKCU "Software\Kelvaro" "MadeProgramsFolder"
    StrCmp $0 1 0 +2
    RMDir "$LOCALAPPDATA\Programs"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\Kelvaro"
SectionEnd

; The uninstaller runs from a copy of itself in %TEMP%, which Windows would only remove at the
; next restart: once this copy has ended, a hidden command removes it and its folder (never
; anything outside a folder of ours there, and nothing recursively).
Function un.onUninstSuccess
    StrLen $1 "$TEMP\~nsu"
    StrCpy $2 "$EXEDIR" $1
    StrCmp $2 "$TEMP\~nsu" 0 done
    SetOutPath "$TEMP"  ; not the folder to be removed
    ExecShell "open" "$SYSDIR\cmd.exe" '/c ping -n 3 127.0.0.1 >nul & del /f /q "$EXEPATH" & rmdir "$EXEDIR"' SW_HIDE
done:
FunctionEnd
