object Components: TPoolTemplate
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
      Caption = 'Select Features'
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
      Caption = 'Select the features you want to install. Click a feature''s icon to change how it is installed.'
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
  object tvComponents: TTreeView
    Left = 24
    Top = 72
    Width = 249
    Height = 196
    Indent = 19
    ReadOnly = True
    Tag = 1
    TabOrder = 1
  end
  object grpDescription: TGroupBox
    Left = 285
    Top = 66
    Width = 188
    Height = 202
    Caption = 'Feature Description'
    TabOrder = 2
    object stxDescription: TStaticText
      Left = 10
      Top = 20
      Width = 168
      Height = 120
      AutoSize = False
      Caption = ''
      Tag = 2
    end
    object stxSize: TStaticText
      Left = 10
      Top = 150
      Width = 168
      Height = 40
      AutoSize = False
      Caption = ''
      Tag = 3
    end
  end
  object lblTotal: TLabel
    Left = 24
    Top = 280
    Width = 130
    Height = 13
    AutoSize = False
    Caption = 'Total space required:'
  end
  object stxTotal: TStaticText
    Left = 160
    Top = 280
    Width = 200
    Height = 17
    AutoSize = False
    Caption = ''
    Tag = 4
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
