object Welcome: TPoolTemplate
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
  object pnlSide: TPanel
    Left = 0
    Top = 0
    Width = 164
    Height = 312
    BevelOuter = bvNone
    Color = $00A56E3A
    ParentBackground = False
    TabOrder = 0
  end
  object pnlBody: TPanel
    Left = 164
    Top = 0
    Width = 333
    Height = 312
    BevelOuter = bvNone
    Color = clWhite
    ParentBackground = False
    TabOrder = 1
    object lblTitle: TLabel
      Left = 12
      Top = 12
      Width = 309
      Height = 42
      AutoSize = False
      Caption = 'Welcome to the $TITLE$ Setup Wizard'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWindowText
      Font.Height = -16
      Font.Name = 'Verdana'
      Font.Style = [fsBold]
      ParentFont = False
      Transparent = True
      WordWrap = True
    end
    object lblText1: TLabel
      Left = 12
      Top = 70
      Width = 309
      Height = 42
      AutoSize = False
      Caption = 'The Setup Wizard will install $TITLE$ $VERSION$ on your computer.'
      Transparent = True
      WordWrap = True
    end
    object lblText2: TLabel
      Left = 12
      Top = 118
      Width = 309
      Height = 42
      AutoSize = False
      Caption = 'Click Next to continue, or Cancel to exit the Setup Wizard.'
      Transparent = True
      WordWrap = True
    end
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
    Enabled = False
    Tag = 2
    TabOrder = 2
  end
  object btnNext: TButton
    Left = 318
    Top = 325
    Width = 75
    Height = 23
    Caption = '&Next >'
    Default = True
    Tag = 1
    TabOrder = 3
  end
  object btnCancel: TButton
    Left = 407
    Top = 325
    Width = 75
    Height = 23
    Caption = 'Cancel'
    Cancel = True
    Tag = 3
    TabOrder = 4
  end
end
