// The kit's look shared by the view and by the dialogs, which render in roots of their own.
export const BODY_FONT = "'default-normal', BrutalType, 'Microsoft YaHei', simhei, '黑体'";

export const pageTheme = { token: { borderRadius: 6, fontFamily: BODY_FONT } };
