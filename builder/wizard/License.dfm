object License: TPoolTemplate
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsDialog
  Caption = '$TITLE$ Setup'
  ClientHeight = 360
  ClientWidth = 497
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 13
  object pnlHeader: TPanel
    Left = 0
    Top = 0
    Width = 497
    Height = 58
    Align = alTop
    BevelOuter = bvNone
    Color = clWhite
    ParentBackground = False
    TabOrder = 0
    object lblTitle: TLabel
      Left = 16
      Top = 11
      Width = 460
      Height = 13
      AutoSize = False
      Caption = 'License Agreement'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWindowText
      Font.Height = -11
      Font.Name = 'Tahoma'
      Font.Style = [fsBold]
      ParentFont = False
      Transparent = True
    end
    object lblSubtitle: TLabel
      Left = 24
      Top = 29
      Width = 452
      Height = 26
      AutoSize = False
      Caption = 'Please read the following license agreement carefully.'
      Transparent = True
      WordWrap = True
    end
  end
  object bvlHeader: TBevel
    Left = 0
    Top = 58
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object lblScroll: TLabel
    Left = 24
    Top = 70
    Width = 449
    Height = 13
    AutoSize = False
    Caption = 'Scroll down to read the rest of the agreement.'
  end
  object memLicense: TMemo
    Left = 24
    Top = 88
    Width = 449
    Height = 170
    Color = clWindow
    ReadOnly = True
    ScrollBars = ssVertical
    Tag = 2
    TabOrder = 1
    WordWrap = True
  end
  object chkAccept: TCheckBox
    Left = 24
    Top = 270
    Width = 449
    Height = 17
    Caption = 'I &accept the terms in the license agreement'
    Enabled = False
    Hint = 'LICENSE'
    TabOrder = 2
  end
  object bvlButtons: TBevel
    Left = 0
    Top = 312
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object btnBack: TButton
    Left = 243
    Top = 325
    Width = 75
    Height = 23
    Caption = '< &Back'
    Tag = 2
    TabOrder = 3
  end
  object btnNext: TButton
    Left = 318
    Top = 325
    Width = 75
    Height = 23
    Caption = '&Next >'
    Default = True
    Enabled = False
    Tag = 1
    TabOrder = 4
  end
  object btnCancel: TButton
    Left = 407
    Top = 325
    Width = 75
    Height = 23
    Caption = 'Cancel'
    Cancel = True
    Tag = 3
    TabOrder = 5
  end
end
